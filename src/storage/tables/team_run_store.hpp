#pragma once
// Every statement on the team_runs table. The records and their JSON columns
// are the teams' to read and write; here each row goes in and out as its
// column values. The callers hold the database lock or the transaction a
// statement belongs in. A write gives how many rows it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage::team_run_store {

// The statement that selects the columns of `select_list` of the run with an
// id (the one parameter).
std::string select_by_id_sql(std::string_view select_list);

// A new run in "planning" with nothing decided yet: no plan, no work items,
// no integration, no messages, round 0.
struct NewTeamRun {
  std::string_view id;
  std::string_view team_id;
  std::string_view workspace_id;
  std::string_view prompt;
  std::string_view team_snapshot_json;
  std::string_view now;
};
StorageResult<std::int64_t> insert_planning(Connection& connection, const NewTeamRun& run);

// Every column a run's progress changes, as stored.
struct TeamRunProgress {
  std::string_view status;
  std::optional<std::string_view> plan_json;
  std::string_view work_items_json;
  std::optional<std::string_view> integration_worktree_path;
  std::optional<std::string_view> integration_base_commit;
  std::optional<std::string_view> orchestrator_agent_run_id;
  std::string_view orchestrator_messages_json;
  std::optional<std::string_view> final_summary;
  std::optional<std::string_view> error;
  std::int64_t revision_round = 0;
  std::string_view updated_at;
  std::optional<std::string_view> completed_at;
};
StorageResult<std::int64_t> write_progress(Connection& connection, std::string_view id,
                                           const TeamRunProgress& progress);

StorageResult<std::int64_t> write_orchestrator_messages(Connection& connection, std::string_view id,
                                                        std::string_view messages_json, std::string_view now);

StorageResult<std::int64_t> remove(Connection& connection, std::string_view id);

// The ids of the `limit` newest runs, newest first.
StorageResult<std::vector<std::string>> newest_ids(Connection& connection, std::int64_t limit);

// The team's runs that have not completed, failed or been cancelled.
StorageResult<std::int64_t> count_unfinished_of_team(Connection& connection, std::string_view team_id);

// Whether the run still names the integration worktree at `path`.
StorageResult<bool> names_integration_worktree(Connection& connection, std::string_view id, std::string_view path);

// A start's recovery: every run that was still at work when the program
// stopped has failed, completed at `now` unless it had already, and its
// running and queued work items ended with it, finished at `now`. A run
// whose approval was taken and none of whose items had begun stays
// executing, for the start to carry its plan out (approved_not_begun_ids).
StorageResult<std::int64_t> fail_interrupted(Connection& connection, std::string_view now);

// The executing runs none of whose work items has left the queue, oldest
// first.
StorageResult<std::vector<std::string>> approved_not_begun_ids(Connection& connection);

}  // namespace brindlemoor::storage::team_run_store
