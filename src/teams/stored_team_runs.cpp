#include "teams/stored_team_runs.hpp"

#include <fmt/format.h>

#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/tables/team_run_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::teams {

using storage::StorageError;
using storage::StorageResult;

namespace {

// Stored as its text; a word not listed is data that does not read.
StorageResult<TeamRunStatus> status_column(const storage::Statement& row, int position) {
  auto text = row.text(position);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto status = team_run_status_from_text(*text);
  if (!status) return std::unexpected(StorageError::data_invalid("unlisted team run status: " + *text));
  return *status;
}

// The JSON columns are decoded in the order they are selected, so the first
// that does not read is the one named in the failure.
const auto& team_run_row() {
  using R = TeamRunSummary;
  using storage::column;
  using storage::decoded_column;
  static const auto table = storage::row_table<R>(
      column("completed_at", &R::completed_at), column("created_at", &R::created_at), column("error", &R::error),
      column("final_summary", &R::final_summary), column("id", &R::id),
      column("integration_base_commit", &R::integration_base_commit),
      column("integration_worktree_path", &R::integration_worktree_path),
      decoded_column("orchestrator_messages_json", &R::orchestrator_messages, read_orchestrator_messages_json),
      column("orchestrator_agent_run_id", &R::orchestrator_agent_run_id),
      decoded_column("plan_json", &R::plan, read_team_plan_json), column("prompt", &R::prompt),
      column("revision_round", &R::revision_round), storage::custom_column("status", &R::status, status_column),
      column("team_id", &R::team_id), decoded_column("team_snapshot_json", &R::team, read_team_snapshot_json),
      column("updated_at", &R::updated_at),
      decoded_column("work_items_json", &R::work_items, read_team_work_items_json),
      column("workspace_id", &R::workspace_id));
  return table;
}

template <class T>
std::optional<T> merged(const TeamRunUpdate::Nullable<T>& change, const std::optional<T>& stored) {
  return change ? *change : stored;
}

StorageResult<std::string> stored_text(const nlohmann::ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::ordered_json::exception& error) {
    return std::unexpected(StorageError::data_invalid(error.what()));
  }
}

}  // namespace

StorageResult<std::optional<TeamRunSummary>> load_team_run_by_id(storage::Connection& connection, std::string_view id) {
  static const std::string sql = storage::team_run_store::select_by_id_sql(team_run_row().select_list());
  return storage::select_one(
      connection, sql, [](const storage::Statement& row) { return team_run_row().decode(row); }, id);
}

StorageResult<std::optional<TeamRunSummary>> load_team_run_record(storage::DatabaseHandle& database,
                                                                  std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_team_run_by_id(db->connection(), id);
}

StorageResult<std::vector<std::string>> load_approved_not_begun_team_run_ids(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return storage::team_run_store::approved_not_begun_ids(db->connection());
}

StorageResult<std::string> serialize_team_plan_json(const TeamPlan& plan) {
  return stored_text(serialize_team_plan(plan));
}

StorageResult<std::string> serialize_team_work_items_json(const std::vector<TeamWorkItemSummary>& items) {
  return stored_text(serialize_team_work_items(items));
}

StorageResult<std::string> serialize_orchestrator_messages_json(const std::vector<TeamOrchestratorMessage>& messages) {
  return stored_text(serialize_orchestrator_messages(messages));
}

StorageResult<TeamRunSummary> insert_team_run(storage::DatabaseHandle& database, std::string_view prompt,
                                              const TeamSummary& team, std::string_view workspace_id) {
  auto snapshot = stored_text(serialize_team_summary(team));
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  const std::string id = support::new_uuid_text();
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto inserted = storage::team_run_store::insert_planning(connection,
                                                           {.id = id,
                                                            .team_id = team.id,
                                                            .workspace_id = workspace_id,
                                                            .prompt = support::trim_white_space(prompt),
                                                            .team_snapshot_json = *snapshot,
                                                            .now = now});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  auto run = load_team_run_by_id(connection, id);
  // A row that does not read back as written came from input the store cannot keep.
  if (!run && run.error().kind == storage::StorageErrorKind::DataInvalid) {
    return std::unexpected(StorageError::invalid_input());
  }
  if (!run) return std::unexpected(std::move(run.error()));
  if (!*run) return std::unexpected(StorageError::invalid_input());
  return std::move(**run);
}

StorageResult<std::optional<TeamRunSummary>> update_team_run_record(storage::DatabaseHandle& database,
                                                                    std::string_view id, const TeamRunUpdate& update) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  auto loaded = load_team_run_by_id(connection, id);
  if (!loaded || !*loaded) return loaded;
  const TeamRunSummary& run = **loaded;

  std::optional<std::string> plan_json;
  if (const auto plan = merged(update.plan, run.plan)) {
    auto text = serialize_team_plan_json(*plan);
    if (!text) return std::unexpected(std::move(text.error()));
    plan_json = std::move(*text);
  }
  auto work_items_json = serialize_team_work_items_json(update.work_items.value_or(run.work_items));
  if (!work_items_json) return std::unexpected(std::move(work_items_json.error()));
  auto messages_json =
      serialize_orchestrator_messages_json(update.orchestrator_messages.value_or(run.orchestrator_messages));
  if (!messages_json) return std::unexpected(std::move(messages_json.error()));

  const auto integration_worktree_path = merged(update.integration_worktree_path, run.integration_worktree_path);
  const auto integration_base_commit = merged(update.integration_base_commit, run.integration_base_commit);
  const auto orchestrator_agent_run_id = merged(update.orchestrator_agent_run_id, run.orchestrator_agent_run_id);
  const auto final_summary = merged(update.final_summary, run.final_summary);
  const auto error = merged(update.error, run.error);
  const auto completed_at = merged(update.completed_at, run.completed_at);
  const std::string now = support::now_rfc3339();
  auto written = storage::team_run_store::write_progress(
      connection, id,
      {.status = team_run_status_text(update.status.value_or(run.status)),
       .plan_json = plan_json,
       .work_items_json = *work_items_json,
       .integration_worktree_path = integration_worktree_path,
       .integration_base_commit = integration_base_commit,
       .orchestrator_agent_run_id = orchestrator_agent_run_id,
       .orchestrator_messages_json = *messages_json,
       .final_summary = final_summary,
       .error = error,
       .revision_round = update.revision_round.value_or(run.revision_round),
       .updated_at = now,
       .completed_at = completed_at});
  if (!written) return std::unexpected(std::move(written.error()));
  return load_team_run_by_id(connection, id);
}

std::string team_run_status_as_str(TeamRunStatus status) { return team_run_status_name(status).dump(); }

nlohmann::json team_run_status_name(TeamRunStatus status) { return std::string(team_run_status_text(status)); }

events::EventCorrelation team_run_event_correlation(std::string_view team_run_id, std::string_view workspace_id) {
  return events::EventCorrelation{.run_id = std::nullopt,
                                  .task_id = std::nullopt,
                                  .team_run_id = std::string(team_run_id),
                                  .work_item_id = std::nullopt,
                                  .workspace_id = std::string(workspace_id)};
}

}  // namespace brindlemoor::teams
