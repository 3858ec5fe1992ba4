#pragma once
// The checks a new tab layout passes before it is stored: its pane tree
// shows only the workspace's own tabs, and its terminal grids stay inside
// their bounds. Each answers only valid or not; the caller words the refusal.

#include "workspaces/records/pane_layout.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <optional>
#include <set>
#include <string>

namespace brindlemoor::terminals {

inline constexpr std::size_t max_tabs_per_pane = 24;
inline constexpr std::size_t max_terminal_grid_panes = 9;

// No layout is valid. Otherwise the tree is valid and its active pane is a leaf.
bool validate_pane_layout(const std::optional<workspaces::WorkspacePaneLayout>& layout,
                          const std::set<std::string>& tab_ids);

// Pane ids are UUIDs seen once in the tree; a split's ratio lies strictly
// between 0 and 1; a leaf lists at most 24 of the workspace's tabs, none
// twice, and its active tab is one of them (none when it lists none).
// Records the pane's id, and a leaf's id among the leaves.
bool validate_pane_node(const workspaces::WorkspacePaneNode& node, const std::set<std::string>& tab_ids,
                        std::set<std::string>& pane_ids, std::set<std::string>& leaf_ids);

// No grid is valid. Fractions are finite and positive; at most 9 panes, with
// UUID ids seen once, each inside the unit square and at least 0.05 wide and high.
bool validate_terminal_grid(const std::optional<workspaces::TerminalGridSizes>& grid);

}  // namespace brindlemoor::terminals
