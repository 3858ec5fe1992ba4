#pragma once
// Starting all saved terminals of a workspace at once: each terminal tab's
// entries, in layout order, become launches that continue their transcripts,
// the workspace's old terminals stop, and the new ones start. Either all of
// them run afterwards or, when one fails to start, none does.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"
#include "workspaces/records/workspace_tabs.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// Longest workspace id a start accepts.
inline constexpr std::size_t max_workspace_id_bytes = 160;

// One terminal operation. INVALID_TERMINAL_REQUEST for an id of 0 or more
// than 160 bytes or a folder that does not resolve; TERMINAL_NOT_FOUND for a
// workspace that cannot be loaded; the errors of preparing or starting a
// terminal; TERMINAL_OPERATION_FAILED when the state cannot be loaded.
std::expected<WorkspaceTerminalState, ipc::CommandError> start_workspace_terminals(const core::ApplicationState& state,
                                                                                   std::string_view workspace_id);

// Some entry of any terminal tab has another id and the same kind.
bool has_other_terminal_of_same_kind(const std::vector<workspaces::WorkspaceTab>& tabs,
                                     const workspaces::TerminalProfile& entry);

// The folder with links and relative parts resolved, when it is an existing folder.
std::optional<std::filesystem::path> canonical_terminal_folder(const std::filesystem::path& folder);

}  // namespace brindlemoor::terminals
