#include "runs/run_store.hpp"

#include <utility>
#include <vector>

#include "core/application_state.hpp"
#include "storage/lifecycle_rows.hpp"
#include "support/time_text.hpp"
#include "support/uuid.hpp"
#include "teams/team_run_store.hpp"

namespace brindlemoor::runs {
namespace {

using storage::Connection;
using storage::DecodeFailure;
using storage::Statement;
using storage::StorageError;
using storage::StorageResult;

constexpr DecodeFailure invalid_data = DecodeFailure::data_invalid;

constexpr std::string_view task_sql =
    "SELECT created_at, id, prompt, status, team_run_id, updated_at, workspace_id FROM tasks WHERE id = ?";

constexpr std::string_view run_sql =
    "SELECT id, task_id, agent, status, branch_name, worktree_path, base_commit, applied_at, cleaned_at, model, "
    "provider_id, effort, unread, needs_input, pid, exit_code, started_at, finished_at FROM agent_runs WHERE id = ?";

constexpr std::string_view events_sql =
    "SELECT id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, text, status, payload_json FROM "
    "(SELECT id, run_id, sequence, occurred_at, kind, item_id, turn_id, role, title, text, status, payload_json "
    "FROM agent_run_events WHERE run_id = ? ORDER BY sequence DESC LIMIT ?) ORDER BY sequence ASC";

// The run id leads so that the snapshot's row decoder reads these rows too.
constexpr std::string_view output_sql =
    "SELECT run_id, id, occurred_at, sequence, stream, text FROM (SELECT run_id, id, occurred_at, sequence, stream, "
    "text FROM run_output WHERE run_id = ? ORDER BY sequence DESC LIMIT ?) ORDER BY sequence ASC";

constexpr std::string_view verification_sql =
    "SELECT run_id, status, fingerprint, started_at, finished_at FROM kilnmark_verifications WHERE run_id = ?";

constexpr std::string_view checks_sql =
    "SELECT run_id, check_id, label, command, required, status, started_at, finished_at, exit_code, duration_ms, "
    "output FROM kilnmark_check_results WHERE run_id = ? ORDER BY rowid ASC";

// The decoded first row of `sql`, or none without a row.
template <class Decode, class... Args>
auto select_one(Connection& connection, std::string_view sql, Decode decode, const Args&... args)
    -> StorageResult<std::optional<typename std::invoke_result_t<Decode, const Statement&>::value_type>> {
  using Record = typename std::invoke_result_t<Decode, const Statement&>::value_type;
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<Record>();
  auto record = decode(*statement);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<Record>(std::move(*record));
}

// Every decoded row of `sql` with its parameters, in order.
template <class Decode, class... Args>
auto select_all(Connection& connection, std::string_view sql, Decode decode, const Args&... args)
    -> StorageResult<std::vector<typename std::invoke_result_t<Decode, const Statement&>::value_type>> {
  using Record = typename std::invoke_result_t<Decode, const Statement&>::value_type;
  std::vector<Record> records;
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return records;
    auto record = decode(*statement);
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
}

template <class T>
StorageResult<T> found_or_invalid_input(StorageResult<std::optional<T>> loaded) {
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::unexpected(StorageError::invalid_input());
  return std::move(**loaded);
}

// One autocommit statement under the database lock: a cascade goes with it.
StorageResult<bool> delete_by_id(storage::DatabaseHandle& database, std::string_view sql, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto deleted = db->connection().execute(sql, id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return *deleted > 0;
}

}  // namespace

StorageResult<AgentTask> insert_task(storage::DatabaseHandle& database, std::string_view workspace_id,
                                     std::optional<std::string_view> team_run_id, std::string_view prompt) {
  const std::string id = support::new_uuid_text();
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto inserted = db->connection().execute(
      "INSERT INTO tasks (id, workspace_id, team_run_id, prompt, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      id, workspace_id, team_run_id, prompt, "queued", now, now);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return found_or_invalid_input(load_task_record(db->connection(), id));
}

StorageResult<AgentRun> insert_agent_run(storage::DatabaseHandle& database, std::string_view task_id,
                                         agents::AgentKind agent, std::optional<std::string_view> model,
                                         std::optional<std::string_view> provider_id,
                                         std::optional<std::string_view> effort) {
  const std::string id = support::new_uuid_text();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto inserted = db->connection().execute(
      "INSERT INTO agent_runs (id, task_id, agent, status, model, provider_id, effort) VALUES (?, ?, ?, ?, ?, ?, ?)",
      id, task_id, agents::agent_kind_id(agent), "queued", model, provider_id, effort);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return found_or_invalid_input(load_agent_run_record(db->connection(), id));
}

StorageResult<bool> delete_agent_run(storage::DatabaseHandle& database, std::string_view run_id) {
  return delete_by_id(database, "DELETE FROM agent_runs WHERE id = ?", run_id);
}

StorageResult<bool> delete_task(storage::DatabaseHandle& database, std::string_view task_id) {
  return delete_by_id(database, "DELETE FROM tasks WHERE id = ?", task_id);
}

StorageResult<std::optional<AgentTask>> load_task_record(Connection& connection, std::string_view task_id) {
  auto task = select_one(
      connection, task_sql, [](const Statement& row) { return storage::decode_task_row(row, invalid_data); }, task_id);
  if (!task || !*task) return task;
  auto listed = connection.prepare("SELECT id FROM agent_runs WHERE task_id = ? ORDER BY rowid ASC");
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (auto bound = listed->bind_all(task_id); !bound) return std::unexpected(std::move(bound.error()));
  auto run_ids = listed->texts();
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  for (const auto& run_id : *run_ids) {
    auto run = found_or_invalid_input(load_agent_run_record(connection, run_id));
    if (!run) return std::unexpected(std::move(run.error()));
    (*task)->runs.push_back(std::move(*run));
  }
  return task;
}

StorageResult<std::optional<AgentTask>> load_task_locked(storage::DatabaseHandle& database, std::string_view task_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_task_record(db->connection(), task_id);
}

StorageResult<std::optional<AgentRun>> load_agent_run_record(Connection& connection, std::string_view run_id) {
  auto run = select_one(
      connection, run_sql, [](const Statement& row) { return storage::decode_agent_run_row(row, invalid_data); },
      run_id);
  if (!run || !*run) return run;

  auto events = select_all(
      connection, events_sql, [](const Statement& row) { return storage::decode_run_event_row(row, invalid_data); },
      run_id, run_events_load_limit);
  if (!events) return std::unexpected(std::move(events.error()));
  (*run)->events = std::move(*events);

  auto output = select_all(
      connection, output_sql, [](const Statement& row) { return storage::decode_run_output_row(row, invalid_data); },
      run_id, run_output_load_limit);
  if (!output) return std::unexpected(std::move(output.error()));
  for (auto& row : *output) (*run)->output.push_back(std::move(row.chunk));

  auto verification = load_kilnmark_verification(connection, run_id);
  if (!verification) return std::unexpected(std::move(verification.error()));
  (*run)->verification = std::move(*verification);
  return run;
}

StorageResult<std::optional<AgentRun>> load_agent_run(storage::DatabaseHandle& database, std::string_view run_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_agent_run_record(db->connection(), run_id);
}

StorageResult<std::optional<KilnmarkVerification>> load_kilnmark_verification(Connection& connection,
                                                                              std::string_view run_id) {
  auto verification = select_one(
      connection, verification_sql,
      [](const Statement& row) { return storage::decode_kilnmark_verification_row(row, invalid_data); }, run_id);
  if (!verification || !*verification) return verification;
  auto checks = select_all(
      connection, checks_sql,
      [](const Statement& row) { return storage::decode_kilnmark_check_row(row, invalid_data); }, run_id);
  if (!checks) return std::unexpected(std::move(checks.error()));
  for (auto& row : *checks) (*verification)->checks.push_back(std::move(row.check));
  return verification;
}

std::optional<events::EventCorrelation> load_task_with_team_context(const core::ApplicationState& state,
                                                                    std::string_view task_id,
                                                                    std::optional<std::string_view> run_id) {
  auto task = load_task_locked(*state.database, task_id);
  if (!task || !*task) return std::nullopt;
  events::EventCorrelation context{.run_id = run_id ? std::optional<std::string>(*run_id) : std::nullopt,
                                   .task_id = (*task)->id,
                                   .team_run_id = (*task)->team_run_id,
                                   .work_item_id = std::nullopt,
                                   .workspace_id = (*task)->workspace_id};
  if (!run_id || !context.team_run_id) return context;
  auto team_run = teams::load_team_run_record(*state.database, *context.team_run_id);
  if (!team_run || !*team_run) return context;
  for (const auto& item : (*team_run)->work_items) {
    if (item.agent_run_id == *run_id) {
      context.work_item_id = item.id;
      break;
    }
  }
  return context;
}

}  // namespace brindlemoor::runs
