#include "storage/lifecycle_batch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "storage/lifecycle_rows.hpp"
#include "storage/row_loop.hpp"
#include "storage/team_definition.hpp"

namespace brindlemoor::storage {
namespace {

// Every statement text is constant: the id lists travel as one bound JSON
// array that json_each expands, so each text is prepared once and then reused
// from the connection's statement cache.

// Each SELECT list is the one its row decoder reads. The limit is part of
// the text: a bound LIMIT is a value that may change the plan, and SQLite
// prepared the statement again at every run.
const std::string& tasks_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM tasks ORDER BY created_at DESC LIMIT {}", task_row_columns(), recent_tasks_limit);
  return sql;
}

const std::string& runs_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM agent_runs WHERE task_id IN (SELECT value FROM json_each(?)) ORDER BY rowid ASC",
                  agent_run_row_columns());
  return sql;
}

// The newest `limit` rows of `table` for each listed run, in ascending
// sequence per run and by run. The bounds are applied in SQL, so no row
// beyond them is read. Only the run and sequence, which the index holds, are
// numbered and sorted: the full rows (output text, event payloads) are then
// read in the index's own order from each run's lowest kept sequence on,
// and never go through a sort.
std::string newest_per_run_sql(std::string_view columns, std::string_view table, std::size_t limit) {
  return fmt::format(
      "WITH kept AS (SELECT run_id AS kept_run, min(sequence) AS lowest FROM (SELECT run_id, sequence, "
      "row_number() OVER (PARTITION BY run_id ORDER BY sequence DESC) AS position FROM {1} "
      "WHERE run_id IN (SELECT value FROM json_each(?))) WHERE position <= {2} GROUP BY run_id) "
      "SELECT {0} FROM {1} WHERE run_id IN (SELECT kept_run FROM kept) "
      "AND sequence >= (SELECT lowest FROM kept WHERE kept_run = run_id) ORDER BY run_id, sequence ASC",
      columns, table, limit);
}

const std::string& output_sql() {
  static const std::string sql = newest_per_run_sql(run_output_row_columns(), "run_output", run_output_chunks_limit);
  return sql;
}

const std::string& events_sql() {
  static const std::string sql = newest_per_run_sql(run_event_row_columns(), "agent_run_events", run_events_limit);
  return sql;
}

const std::string& verifications_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM kilnmark_verifications WHERE run_id IN (SELECT value FROM json_each(?))",
                  kilnmark_verification_row_columns());
  return sql;
}

const std::string& checks_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM kilnmark_check_results WHERE run_id IN (SELECT value FROM json_each(?)) ORDER BY rowid ASC",
      kilnmark_check_row_columns());
  return sql;
}

// The records' ids as a compact JSON array, in list order.
template <class Record>
StorageResult<std::string> id_list_json(const std::vector<Record>& records) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& record : records) ids.push_back(record.id);
  return encode_json_for_storage(ids);  // fails for an id that is not valid UTF-8
}

// Positions by id; the views point into `records`, which must stay in place.
template <class Record>
std::unordered_map<std::string_view, std::size_t> index_by_id(const std::vector<Record>& records) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) index.emplace(records[i].id, i);
  return index;
}

using RunIndex = std::unordered_map<std::string_view, std::size_t>;

// Output, events, verifications and checks of the listed runs.
StorageResult<void> attach_run_details(Connection& connection, std::vector<runs::AgentRun>& runs,
                                       EventPayloads payloads) {
  auto run_ids = id_list_json(runs);
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  const RunIndex index = index_by_id(runs);
  auto run_named = [&](const std::string& id) -> runs::AgentRun* {
    auto found = index.find(id);
    return found == index.end() ? nullptr : &runs[found->second];
  };

  auto output = for_each_row(connection, output_sql(), *run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = decode_run_output_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto* run = run_named(decoded->run_id)) run->output.push_back(std::move(decoded->chunk));
    return {};
  });
  if (!output) return output;

  auto events = for_each_row(connection, events_sql(), *run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = payloads == EventPayloads::stored_text ? decode_run_event_row_keeping_payload_text(row)
                                                          : decode_run_event_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto* run = run_named(decoded->run_id)) run->events.push_back(std::move(*decoded));
    return {};
  });
  if (!events) return events;

  auto verifications =
      for_each_row(connection, verifications_sql(), *run_ids, [&](const Statement& row) -> StorageResult<void> {
        auto decoded = decode_kilnmark_verification_row(row);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        if (auto* run = run_named(decoded->run_id)) run->verification = std::move(*decoded);
        return {};
      });
  if (!verifications) return verifications;

  // A check stored for a run without a verification has nothing to belong to.
  return for_each_row(connection, checks_sql(), *run_ids, [&](const Statement& row) -> StorageResult<void> {
    auto decoded = decode_kilnmark_check_row(row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    auto* run = run_named(decoded->run_id);
    if (run != nullptr && run->verification) run->verification->checks.push_back(std::move(decoded->check));
    return {};
  });
}

}  // namespace

StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(DatabaseHandle& handle, EventPayloads payloads) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_recent_tasks_batch(db->connection(), payloads);
}

StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(Connection& connection, EventPayloads payloads) {
  std::vector<runs::AgentTask> tasks;
  auto recent = connection.prepare(tasks_sql());
  if (!recent) return std::unexpected(std::move(recent.error()));
  auto listed = for_each_row(*recent, [&](const Statement& row) -> StorageResult<void> {
    auto task = decode_task_row(row);
    if (!task) return std::unexpected(std::move(task.error()));
    tasks.push_back(std::move(*task));
    return {};
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (tasks.empty()) return tasks;

  auto task_ids = id_list_json(tasks);
  if (!task_ids) return std::unexpected(std::move(task_ids.error()));
  std::vector<runs::AgentRun> runs;
  auto runs_read = for_each_row(connection, runs_sql(), *task_ids, [&](const Statement& row) -> StorageResult<void> {
    auto run = decode_agent_run_row(row);
    if (!run) return std::unexpected(std::move(run.error()));
    runs.push_back(std::move(*run));
    return {};
  });
  if (!runs_read) return std::unexpected(std::move(runs_read.error()));
  if (runs.empty()) return tasks;

  if (auto attached = attach_run_details(connection, runs, payloads); !attached)
    return std::unexpected(std::move(attached.error()));

  const auto task_index = index_by_id(tasks);
  for (auto& run : runs) {
    if (auto found = task_index.find(run.task_id); found != task_index.end()) {
      tasks[found->second].runs.push_back(std::move(run));
    }
  }
  return tasks;
}

}  // namespace brindlemoor::storage
