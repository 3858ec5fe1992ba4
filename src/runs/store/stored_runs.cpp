#include "runs/store/stored_runs.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/application_state.hpp"
#include "events/run_event_store.hpp"
#include "events/run_output_store.hpp"
#include "runs/output/run_end_signal.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/kilnmark_store.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "storage/tables/task_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::runs {
namespace {

using storage::Connection;
using storage::DecodeFailure;
using storage::Statement;
using storage::StorageError;
using storage::StorageResult;

constexpr DecodeFailure invalid_data = DecodeFailure::data_invalid;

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
StorageResult<bool> delete_by_id(storage::DatabaseHandle& database,
                                 StorageResult<std::int64_t> (*remove)(Connection&, std::string_view),
                                 std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto deleted = remove(db->connection(), id);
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
  auto inserted = storage::task_store::insert_queued(
      db->connection(),
      {.id = id, .workspace_id = workspace_id, .team_run_id = team_run_id, .prompt = prompt, .now = now});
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
  auto inserted = storage::agent_run_store::insert_queued(db->connection(), id, task_id,
                                                         agents::agent_kind_id(agent), model, provider_id, effort);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return found_or_invalid_input(load_agent_run_record(db->connection(), id));
}

StorageResult<bool> delete_agent_run(storage::DatabaseHandle& database, std::string_view run_id) {
  auto deleted = delete_by_id(database, storage::agent_run_store::remove, run_id);
  // Whoever waits for the run's end finds it gone.
  if (deleted && *deleted) announce_agent_run_ends(std::array{std::string(run_id)});
  return deleted;
}

StorageResult<bool> delete_task(storage::DatabaseHandle& database, std::string_view task_id) {
  return delete_by_id(database, storage::task_store::remove, task_id);
}

StorageResult<std::optional<AgentTask>> load_task_record(Connection& connection, std::string_view task_id,
                                                         RunDetailsRead details) {
  auto task = storage::task_store::find(connection, task_id, invalid_data);
  if (!task || !*task) return task;
  auto run_ids = storage::agent_run_store::ids_of_task(connection, task_id);
  if (!run_ids) return std::unexpected(std::move(run_ids.error()));
  for (const auto& run_id : *run_ids) {
    auto run = found_or_invalid_input(load_agent_run_record(connection, run_id, details));
    if (!run) return std::unexpected(std::move(run.error()));
    (*task)->runs.push_back(std::move(*run));
  }
  return task;
}

StorageResult<std::optional<AgentTask>> load_task_locked(storage::DatabaseHandle& database, std::string_view task_id,
                                                         RunDetailsRead details) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_task_record(db->connection(), task_id, details);
}

StorageResult<std::optional<AgentRun>> load_agent_run_record(Connection& connection, std::string_view run_id,
                                                             RunDetailsRead details) {
  auto run = storage::agent_run_store::find(connection, run_id, invalid_data);
  if (!run || !*run) return run;

  if (details.events > 0) {
    auto events = select_all(
        connection, events::newest_run_events_sql(),
        [](const Statement& row) { return storage::decode_run_event_row(row, invalid_data); }, run_id, details.events);
    if (!events) return std::unexpected(std::move(events.error()));
    (*run)->events = std::move(*events);
  }

  if (details.output > 0) {
    auto output = select_all(
        connection, events::newest_run_output_sql(),
        [](const Statement& row) { return storage::decode_run_output_row(row, invalid_data); }, run_id, details.output);
    if (!output) return std::unexpected(std::move(output.error()));
    for (auto& row : *output) (*run)->output.push_back(std::move(row.chunk));
  }

  auto verification = load_kilnmark_verification(connection, run_id);
  if (!verification) return std::unexpected(std::move(verification.error()));
  (*run)->verification = std::move(*verification);
  return run;
}

StorageResult<std::optional<AgentRun>> load_agent_run(storage::DatabaseHandle& database, std::string_view run_id,
                                                      RunDetailsRead details) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_agent_run_record(db->connection(), run_id, details);
}

StorageResult<std::optional<KilnmarkVerification>> load_kilnmark_verification(Connection& connection,
                                                                              std::string_view run_id) {
  auto verification = storage::kilnmark_store::find_verification(connection, run_id, invalid_data);
  if (!verification || !*verification) return verification;
  auto checks = storage::kilnmark_store::checks_of(connection, run_id, invalid_data);
  if (!checks) return std::unexpected(std::move(checks.error()));
  for (auto& row : *checks) (*verification)->checks.push_back(std::move(row.check));
  return verification;
}

std::optional<events::EventCorrelation> load_task_with_team_context(const core::ApplicationState& state,
                                                                    std::string_view task_id,
                                                                    std::optional<std::string_view> run_id) {
  auto task = load_task_locked(*state.database, task_id, run_record_alone);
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
