#pragma once
// The whole desktop state in one record: what the front end renders from, and
// what most changing commands answer with. It is built afresh for every
// answer and only reads; the stored parts are read in one read transaction,
// so they show one single moment.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "teams/team_records.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/records/project_summary.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/snapshot/listed_workspaces.hpp"
#include "workspaces/snapshot/shared_json_list.hpp"
#include "workspaces/snapshot/shared_task_list.hpp"
#include "workspaces/snapshot/shared_workspace_summaries.hpp"
#include "workspaces/snapshot/snapshot_services.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::workspaces {

inline constexpr std::int64_t desktop_protocol_version = 71;
inline constexpr std::size_t visible_workspaces_limit = 100;
inline constexpr std::int64_t recent_events_limit = 120;
inline constexpr std::int64_t recent_team_runs_limit = 200;

// Seventeen parts, in the key order of the answer. The JSON-valued parts are
// built as values and keep their keys sorted.
struct DesktopSnapshot {
  SharedJsonList agents;               // members in declared order
  std::vector<nlohmann::json> checks;  // always empty
  std::vector<nlohmann::json> events;
  nlohmann::json preferences;
  std::vector<ProjectSummary> projects;
  nlohmann::json resources;
  nlohmann::json runtime;
  std::vector<std::string> running_workspace_ids;
  std::vector<teams::TeamRunSummary> team_runs;
  std::vector<TeamBoardSnapshot> team_boards;
  std::vector<teams::TeamSummary> teams;
  SharedTaskList tasks;
  SharedJsonList terminal_profiles;  // members in declared order
  std::vector<nlohmann::json> terminals;
  nlohmann::json usage_limits;
  std::optional<WorkspaceSummary> workspace;  // the one to show
  // The summaries of `listed`, shared with them.
  SharedWorkspaceSummaries workspaces;
  // The listed workspaces as they were read, with their answer texts; an
  // entry's text stands for a summary of `workspaces` only while the two
  // summaries are equal.
  ListedWorkspaces listed;
};

// `workspace_id` names the workspace to show; when it is none, or names no
// listed workspace, the one opened last is shown. Storage failures are mapped
// by workspace_storage_error; a stored workspace that does not read is
// STORAGE_DATA_INVALID.
std::expected<DesktopSnapshot, ipc::CommandError> load_desktop_snapshot(const core::ApplicationState& state,
                                                                        std::optional<std::string_view> workspace_id);

// Makes the summaries the next snapshot lists, so that it takes them made
// while their rows are unchanged: a program just started makes them beside
// the rest of its start, as the first snapshot's listing was most of its
// cost with a hundred workspaces listed. A few rows at a time under the lock
// (make_listed_workspaces_ahead); a workspace that does not read is left to
// the snapshot to report.
void make_listing_ahead(storage::DatabaseHandle& database, const std::stop_token& stop);

// The visible workspaces in the user's order, at most visible_workspaces_limit;
// rows that cannot be read are left out. Only the records listed are read.
storage::StorageResult<std::vector<WorkspaceRecord>> list_visible_workspaces(storage::DatabaseHandle& handle);

// The same list under the handle's lock.
storage::StorageResult<std::vector<teams::TeamSummary>> load_workspace_teams(storage::DatabaseHandle& handle);

// The readers below run under the caller's lock.
storage::StorageResult<std::vector<WorkspaceRecord>> list_visible_workspaces(storage::Connection& connection);

// Every project, in the user's order (unlisted ones by creation time).
storage::StorageResult<std::vector<ProjectSummary>> list_projects(storage::Connection& connection);

// Every team bound to a workspace, by name (ASCII letter case aside), then
// oldest first. A team listed but gone when it is loaded is InvalidInput, one
// whose definition does not read DataInvalid: either fails the whole list.
storage::StorageResult<std::vector<teams::TeamSummary>> load_workspace_teams(storage::Connection& connection);

// One board per team, in the order of the teams.
storage::StorageResult<std::vector<TeamBoardSnapshot>> load_team_boards(storage::Connection& connection,
                                                                        const std::vector<teams::TeamSummary>& teams);

// The newest workspace events, newest first, as event objects.
storage::StorageResult<std::vector<nlohmann::json>> load_recent_events(storage::Connection& connection);

// The newest team runs of every workspace, newest first. A run listed but
// gone when it is loaded is InvalidInput, one that does not read DataInvalid;
// nothing partial is returned.
storage::StorageResult<std::vector<teams::TeamRunSummary>> load_recent_team_runs(storage::Connection& connection,
                                                                                 std::int64_t limit);

// The `terminals` member of the resource sample, one entry per session.
nlohmann::json terminal_resource_entries(const std::vector<TerminalSessionFacts>& sessions);

// The workspaces with live terminals: the terminal keys without the key of
// the terminal that belongs to no workspace, order kept.
std::vector<std::string> running_workspace_ids(const std::vector<std::string>& terminal_keys);

}  // namespace brindlemoor::workspaces
