#pragma once
// How a workspace arranges its tabs in panes: a tree whose splits each have
// two parts and whose leaves each show some of the workspace's tabs.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

enum class WorkspacePaneDirection { horizontal, vertical };

// One pane, showing tabs of the workspace by their ids.
struct WorkspacePaneLeaf {
  std::optional<std::string> active_tab_id;
  std::string id;
  std::vector<std::string> tab_ids;

  bool operator==(const WorkspacePaneLeaf&) const = default;
};

struct WorkspacePaneNode;

// A pane divided in two. `ratio` is the front end's: kept, never judged.
struct WorkspacePaneSplit {
  std::vector<WorkspacePaneNode> children;  // always two once decoded
  WorkspacePaneDirection direction = WorkspacePaneDirection::horizontal;
  std::string id;
  double ratio = 0.5;

  bool operator==(const WorkspacePaneSplit&) const;
};

struct WorkspacePaneNode {
  std::variant<WorkspacePaneLeaf, WorkspacePaneSplit> value;

  bool operator==(const WorkspacePaneNode&) const = default;
};

// Neither the active pane nor the tab ids are checked against the tree.
struct WorkspacePaneLayout {
  std::string active_pane_id;
  WorkspacePaneNode root;

  bool operator==(const WorkspacePaneLayout&) const = default;
};
std::span<const std::string_view> enum_names(support::Tag<WorkspacePaneDirection>);
const support::RecordReader<WorkspacePaneLayout>& record_reader(support::Tag<WorkspacePaneLayout>);

// A JSON null means that there is no layout.
std::expected<std::optional<WorkspacePaneLayout>, std::string> decode_workspace_pane_layout(
    const nlohmann::json& value);

std::expected<WorkspacePaneNode, std::string> decode_workspace_pane_node(const nlohmann::json& value);

// Every key of the layout and of each node, `type` included; a leaf without
// an active tab gets `activeTabId` null.
nlohmann::json pane_layout_to_json(const WorkspacePaneLayout& layout);

}  // namespace brindlemoor::workspaces
