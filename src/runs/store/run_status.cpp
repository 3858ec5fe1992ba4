#include "runs/store/run_status.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runs/output/run_end_signal.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "storage/tables/task_store.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::runs {
namespace {

using storage::StorageResult;

bool any_status_in(std::span<const std::string> statuses, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(statuses, [&](const std::string& status) {
    return std::ranges::find(words, std::string_view(status)) != words.end();
  });
}

bool all_statuses_are(std::span<const std::string> statuses, std::string_view word) {
  return std::ranges::all_of(statuses, [&](const std::string& status) { return status == word; });
}

// Tests in this order; a text outside the vocabulary matches none of them.
TaskStatus roll_up(std::span<const std::string> statuses) {
  if (any_status_in(statuses, {"queued", "preparing", "running"})) return TaskStatus::Running;
  if (any_status_is_hibernated(statuses)) return TaskStatus::Hibernated;
  if (all_statuses_completed(statuses)) return TaskStatus::Completed;
  if (all_statuses_cancelled(statuses)) return TaskStatus::Cancelled;
  return TaskStatus::Failed;
}

StorageResult<bool> changed_one(StorageResult<std::int64_t> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace

std::string_view agent_run_status_text(AgentRunStatus status) {
  return storage::agent_run_status_words[static_cast<std::size_t>(status)];
}

std::string_view task_status_text(TaskStatus status) {
  return storage::task_status_words[static_cast<std::size_t>(status)];
}

nlohmann::json agent_run_status_name(AgentRunStatus status) { return agent_run_status_text(status); }

StorageResult<bool> mark_agent_run_preparing(storage::DatabaseHandle& database, std::string_view run_id,
                                             std::string_view branch_name, std::string_view worktree_path,
                                             std::string_view base_commit) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return changed_one(
      storage::agent_run_store::mark_preparing(db->connection(), run_id, branch_name, worktree_path, base_commit));
}

StorageResult<bool> mark_agent_run_running(storage::DatabaseHandle& database, std::string_view run_id,
                                           std::uint32_t process_id) {
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return changed_one(
      storage::agent_run_store::mark_running(db->connection(), run_id, static_cast<std::int64_t>(process_id), now));
}

StorageResult<bool> finish_agent_run(storage::DatabaseHandle& database, std::string_view run_id, AgentRunStatus status,
                                     std::optional<std::int64_t> exit_code) {
  const std::string_view word = agent_run_status_text(status);
  const std::string now = support::now_rfc3339();
  StorageResult<bool> changed;
  {
    auto db = storage::lock_database(database);
    if (!db) return std::unexpected(std::move(db.error()));
    changed = changed_one(storage::agent_run_store::mark_finished(db->connection(), run_id, word, exit_code, now));
  }
  // Announced with the lock gone, so that a woken waiter reads the end.
  if (changed && *changed) announce_agent_run_ends(std::array{std::string(run_id)});
  return changed;
}

StorageResult<bool> mark_agent_run_cleaned(storage::DatabaseHandle& database, std::string_view run_id) {
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return changed_one(storage::agent_run_store::mark_cleaned(db->connection(), run_id, now));
}

StorageResult<bool> mark_agent_run_applied(storage::DatabaseHandle& database, std::string_view run_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return changed_one(storage::agent_run_store::mark_applied(db->connection(), run_id, support::now_rfc3339()));
}

StorageResult<bool> mark_agent_run_hibernated(storage::DatabaseHandle& database, std::string_view run_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return changed_one(storage::agent_run_store::reopen_hibernated(db->connection(), run_id));
}

bool any_status_is_hibernated(std::span<const std::string> statuses) { return any_status_in(statuses, {"hibernated"}); }

bool all_statuses_completed(std::span<const std::string> statuses) { return all_statuses_are(statuses, "completed"); }

bool all_statuses_cancelled(std::span<const std::string> statuses) { return all_statuses_are(statuses, "cancelled"); }

StorageResult<void> cancel_task_runs(storage::DatabaseHandle& database, std::string_view task_id) {
  std::vector<std::string> ended;
  auto cancelled =
      storage::with_immediate_transaction(database, [&](storage::Connection& connection) -> StorageResult<void> {
        const std::string now = support::now_rfc3339();
        if (auto task = storage::task_store::mark_cancelled(connection, task_id, now); !task) {
          return std::unexpected(std::move(task.error()));
        }
        auto ids = storage::agent_run_store::unfinished_ids_of_task(connection, task_id);
        if (!ids) return std::unexpected(std::move(ids.error()));
        if (auto runs = storage::agent_run_store::cancel_unfinished_of_task(connection, task_id, now); !runs) {
          return std::unexpected(std::move(runs.error()));
        }
        ended = std::move(*ids);
        return {};
      });
  // Once committed: a woken waiter reads the ends.
  if (cancelled) announce_agent_run_ends(ended);
  return cancelled;
}

StorageResult<std::optional<TaskStatus>> update_task_status_from_runs(storage::DatabaseHandle& database,
                                                                      std::string_view task_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto statuses = storage::agent_run_store::statuses_of_task(db->connection(), task_id);
  if (!statuses) return std::unexpected(std::move(statuses.error()));
  if (statuses->empty()) return std::optional<TaskStatus>();
  const TaskStatus status = roll_up(*statuses);
  if (auto written = storage::task_store::write_status(db->connection(), task_id, task_status_text(status),
                                                       support::now_rfc3339());
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  return std::optional<TaskStatus>(status);
}

}  // namespace brindlemoor::runs
