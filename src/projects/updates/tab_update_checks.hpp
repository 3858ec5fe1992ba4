#pragma once
// The limits a new arrangement of a workspace's tabs respects before anything
// is loaded or stored: counts, identifier shapes, the pane tree and the
// terminal grids. Identifiers are compared as sent, letter case included.

#include <cstddef>

#include "projects/request_records.hpp"

namespace brindlemoor::projects {

inline constexpr std::size_t max_workspace_tabs = 24;
inline constexpr std::size_t max_tab_terminals = 9;

// One tab on its own: its terminals, grid, address, file path or reference.
bool is_valid_workspace_tab(const workspaces::WorkspaceTab& tab);

// The whole request: a valid workspace id, 1 to 24 valid tabs with unique
// UUID ids, an active tab among them, and a pane layout (when sent) that
// shows only these tabs.
bool is_valid_tabs_update(const UpdateWorkspaceTabsRequest& request);

}  // namespace brindlemoor::projects
