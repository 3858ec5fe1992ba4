#include "terminals/workspace/tab_layout_checks.hpp"

#include "support/random/uuid.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemoor::terminals {
namespace {

// How far a pane may reach past the grid's edge through rounding in the front end.
constexpr double edge_tolerance = 1.000001;
constexpr double min_pane_extent = 0.05;

bool is_unit_fraction(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

bool is_positive_fraction(double value) { return std::isfinite(value) && value > 0.0; }

bool is_valid_leaf(const workspaces::WorkspacePaneLeaf& leaf, const std::set<std::string>& tab_ids) {
  if (leaf.tab_ids.size() > max_tabs_per_pane) return false;
  std::set<std::string> shown;
  for (const auto& id : leaf.tab_ids) {
    if (!tab_ids.contains(id) || !shown.insert(id).second) return false;
  }
  if (leaf.tab_ids.empty()) return !leaf.active_tab_id;
  return leaf.active_tab_id && shown.contains(*leaf.active_tab_id);
}

bool is_valid_pane(const workspaces::TerminalPaneBounds& pane) {
  return is_unit_fraction(pane.x) && is_unit_fraction(pane.y) && is_unit_fraction(pane.width) &&
         is_unit_fraction(pane.height) && pane.x + pane.width <= edge_tolerance &&
         pane.y + pane.height <= edge_tolerance && pane.width >= min_pane_extent && pane.height >= min_pane_extent;
}

}  // namespace

bool validate_pane_node(const workspaces::WorkspacePaneNode& node, const std::set<std::string>& tab_ids,
                        std::set<std::string>& pane_ids, std::set<std::string>& leaf_ids) {
  const auto& id = std::visit([](const auto& pane) -> const std::string& { return pane.id; }, node.value);
  if (!support::parse_uuid(id) || !pane_ids.insert(id).second) return false;
  if (const auto* split = std::get_if<workspaces::WorkspacePaneSplit>(&node.value)) {
    if (!std::isfinite(split->ratio) || split->ratio <= 0.0 || split->ratio >= 1.0) return false;
    return std::ranges::all_of(split->children, [&](const workspaces::WorkspacePaneNode& child) {
      return validate_pane_node(child, tab_ids, pane_ids, leaf_ids);
    });
  }
  if (!is_valid_leaf(std::get<workspaces::WorkspacePaneLeaf>(node.value), tab_ids)) return false;
  leaf_ids.insert(id);
  return true;
}

bool validate_pane_layout(const std::optional<workspaces::WorkspacePaneLayout>& layout,
                          const std::set<std::string>& tab_ids) {
  if (!layout) return true;
  std::set<std::string> pane_ids;
  std::set<std::string> leaf_ids;
  if (!validate_pane_node(layout->root, tab_ids, pane_ids, leaf_ids)) return false;
  return leaf_ids.contains(layout->active_pane_id);
}

bool validate_terminal_grid(const std::optional<workspaces::TerminalGridSizes>& grid) {
  if (!grid) return true;
  if (!std::ranges::all_of(grid->columns, is_positive_fraction) ||
      !std::ranges::all_of(grid->rows, is_positive_fraction)) {
    return false;
  }
  if (!grid->panes) return true;
  if (grid->panes->size() > max_terminal_grid_panes) return false;
  std::set<std::string> ids;
  return std::ranges::all_of(*grid->panes, [&](const workspaces::TerminalPaneBounds& pane) {
    return support::parse_uuid(pane.terminal_id) && ids.insert(pane.terminal_id).second && is_valid_pane(pane);
  });
}

}  // namespace brindlemoor::terminals
