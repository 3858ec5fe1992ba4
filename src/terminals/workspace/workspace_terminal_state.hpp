#pragma once
// What the workspace terminal commands answer (the workspace, its neighbours
// and every terminal, from the desktop snapshot), and the stop of all of one
// workspace's terminals with their transcripts saved first.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/snapshot/shared_workspace_summaries.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {

struct WorkspaceTerminalState {
  std::optional<nlohmann::json> event;
  nlohmann::json resources;
  std::vector<std::string> running_workspace_ids;
  std::vector<nlohmann::json> terminals;
  std::optional<workspaces::WorkspaceSummary> workspace;
  workspaces::SharedWorkspaceSummaries workspaces;
};

// Written in declared order, the event and the workspace as null when there is none.
const support::RecordReader<WorkspaceTerminalState>& record_reader(support::Tag<WorkspaceTerminalState>);

// From the desktop snapshot shown for the workspace; TERMINAL_OPERATION_FAILED
// when it cannot be loaded.
std::expected<WorkspaceTerminalState, ipc::CommandError> load_workspace_terminal_state(
    const core::ApplicationState& state, std::string_view workspace_id);

// The compact text of the record's table.
std::string serialize_terminal_update(const WorkspaceTerminalState& update);

// Saves the transcript of every terminal with that workspace key; failures are dropped.
void visit_workspace_terminal_sessions(const core::ApplicationState& state, std::string_view workspace_key);

// Transcripts saved, then every terminal with the key taken out and torn
// down, without stopped copies.
void stop_workspace_sessions(const core::ApplicationState& state, std::string_view workspace_key);

}  // namespace brindlemoor::terminals
