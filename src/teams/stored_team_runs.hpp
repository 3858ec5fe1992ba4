#pragma once
// Team runs as the `team_runs` table keeps them: loading one run, and the one
// update through which every change of a run's row goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/blackbox_recorder.hpp"
#include "storage/engine/database.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::teams {

// Under the caller's lock. None when no row has the id (compared byte for
// byte). A column of the wrong type is a database error; a JSON column or
// status text that does not read is DataInvalid, and nothing is returned.
storage::StorageResult<std::optional<TeamRunSummary>> load_team_run_by_id(storage::Connection& connection,
                                                                          std::string_view id);

// The same, taking and releasing the database lock itself.
storage::StorageResult<std::optional<TeamRunSummary>> load_team_run_record(storage::DatabaseHandle& database,
                                                                           std::string_view id);

// The ids of the runs a start carries on: executing, their approval taken,
// none of their work items begun; oldest first. Takes the lock itself.
storage::StorageResult<std::vector<std::string>> load_approved_not_begun_team_run_ids(
    storage::DatabaseHandle& database);

// Stores a new run of `team` in `planning` under a new id, with the prompt
// trimmed and the team frozen in its written form; nothing else is set yet.
// Returns the run as read back from its row.
storage::StorageResult<TeamRunSummary> insert_team_run(storage::DatabaseHandle& database, std::string_view prompt,
                                                       const TeamSummary& team, std::string_view workspace_id);

// One change of a run's row, column by column. A field left empty keeps the
// stored value; for the columns that may be NULL, an inner none clears it.
struct TeamRunUpdate {
  template <class T>
  using Nullable = std::optional<std::optional<T>>;

  std::optional<TeamRunStatus> status;
  Nullable<TeamPlan> plan;
  std::optional<std::vector<TeamWorkItemSummary>> work_items;
  Nullable<std::string> integration_worktree_path;
  Nullable<std::string> integration_base_commit;
  Nullable<std::string> orchestrator_agent_run_id;
  std::optional<std::vector<TeamOrchestratorMessage>> orchestrator_messages;
  Nullable<std::string> final_summary;
  Nullable<std::string> error;
  std::optional<std::int64_t> revision_round;
  Nullable<std::string> completed_at;
};

// Loads the run, writes every mutable column (the JSON ones rewritten from
// their records) with a new `updated_at` in one statement, and loads it
// again, all under the database lock and without a transaction. None when
// no row has the id, with nothing written. The caller must not hold the lock.
storage::StorageResult<std::optional<TeamRunSummary>> update_team_run_record(storage::DatabaseHandle& database,
                                                                             std::string_view id,
                                                                             const TeamRunUpdate& update);

// The compact texts of the JSON columns.
storage::StorageResult<std::string> serialize_team_plan_json(const TeamPlan& plan);
storage::StorageResult<std::string> serialize_team_work_items_json(const std::vector<TeamWorkItemSummary>& items);
storage::StorageResult<std::string> serialize_orchestrator_messages_json(
    const std::vector<TeamOrchestratorMessage>& messages);

// The status as a JSON string text, quotes included; the column stores it
// without them.
std::string team_run_status_as_str(TeamRunStatus status);
// The status as a JSON string value, for runs and payloads written as values.
nlohmann::json team_run_status_name(TeamRunStatus status);

// A team run's black-box events carry only its id and its workspace.
events::EventCorrelation team_run_event_correlation(std::string_view team_run_id, std::string_view workspace_id);

}  // namespace brindlemoor::teams
