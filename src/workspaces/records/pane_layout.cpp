#include "workspaces/records/pane_layout.hpp"

#include <array>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::RecordReader;
using support::Tag;
using support::TaggedReader;
using support::UnknownKeys;

bool WorkspacePaneSplit::operator==(const WorkspacePaneSplit&) const = default;

namespace {

constexpr std::array<std::string_view, 2> direction_words{"horizontal", "vertical"};

}  // namespace

// Declared before any read so that the reader kit finds every one of them.
std::span<const std::string_view> enum_names(Tag<WorkspacePaneDirection>) { return direction_words; }
const RecordReader<WorkspacePaneLeaf>& record_reader(Tag<WorkspacePaneLeaf>);
const RecordReader<WorkspacePaneSplit>& record_reader(Tag<WorkspacePaneSplit>);
const TaggedReader<WorkspacePaneNode>& tagged_reader(Tag<WorkspacePaneNode>);
const RecordReader<WorkspacePaneLayout>& record_reader(Tag<WorkspacePaneLayout>);

// Keys of the other variant, like any other key, are passed over: a pane
// that changed kind may still carry them.
const RecordReader<WorkspacePaneLeaf>& record_reader(Tag<WorkspacePaneLeaf>) {
  using R = WorkspacePaneLeaf;
  static const RecordReader<R> reader(
      "WorkspacePaneNode::Leaf", UnknownKeys::ignore,
      {field("activeTabId", &R::active_tab_id), field("id", &R::id), field("tabIds", &R::tab_ids)});
  return reader;
}

const RecordReader<WorkspacePaneSplit>& record_reader(Tag<WorkspacePaneSplit>) {
  using R = WorkspacePaneSplit;
  static const RecordReader<R> reader(
      "WorkspacePaneNode::Split", UnknownKeys::ignore,
      {support::fixed_length_field("children", &R::children, 2), field("direction", &R::direction), field("id", &R::id),
       field("ratio", &R::ratio)});
  return reader;
}

const TaggedReader<WorkspacePaneNode>& tagged_reader(Tag<WorkspacePaneNode>) {
  using N = WorkspacePaneNode;
  static const TaggedReader<N> reader(
      "WorkspacePaneNode", "type",
      {support::tagged_variant<N, WorkspacePaneLeaf>("leaf"), support::tagged_variant<N, WorkspacePaneSplit>("split")});
  return reader;
}

const RecordReader<WorkspacePaneLayout>& record_reader(Tag<WorkspacePaneLayout>) {
  using R = WorkspacePaneLayout;
  static const RecordReader<R> reader("WorkspacePaneLayout", UnknownKeys::ignore,
                                      {field("activePaneId", &R::active_pane_id), field("root", &R::root)});
  return reader;
}

std::expected<std::optional<WorkspacePaneLayout>, std::string> decode_workspace_pane_layout(const json& value) {
  if (value.is_null()) return std::nullopt;
  auto layout = record_reader(Tag<WorkspacePaneLayout>{}).read(value);
  if (!layout) return std::unexpected(std::move(layout.error().text));
  return std::move(*layout);
}

std::expected<WorkspacePaneNode, std::string> decode_workspace_pane_node(const json& value) {
  auto node = tagged_reader(Tag<WorkspacePaneNode>{}).read(value);
  if (!node) return std::unexpected(std::move(node.error().text));
  return std::move(*node);
}

// Written sorted by key, the tag among them.
json pane_layout_to_json(const WorkspacePaneLayout& layout) { return support::write_record<json>(layout); }

}  // namespace brindlemoor::workspaces
