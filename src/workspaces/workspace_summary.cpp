#include "workspaces/workspace_summary.hpp"

#include "support/json_objects.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using nlohmann::ordered_json;
using support::field;
using support::Field;
using support::UnknownKeys;

namespace {

// Null and a missing key both mean that the workspace has no layout.
Field<WorkspaceSummary> pane_layout_field() {
  return Field<WorkspaceSummary>{"paneLayout",
                                 [](WorkspaceSummary& r, const json& v) -> support::detail::Result {
                                   auto layout = decode_workspace_pane_layout(v);
                                   if (!layout) return std::unexpected(std::move(layout.error()));
                                   r.pane_layout = std::move(*layout);
                                   return {};
                                 },
                                 [](WorkspaceSummary& r) { r.pane_layout.reset(); }, false};
}

// The pane writer lists every key sorted; an answer's text names each node's
// kind first, so `type` moves to the front, the rest keeping their order.
void put_tag_first(ordered_json& node) {
  if (!node.is_object()) return;
  if (auto tag = node.find("type"); tag != node.end()) {
    ordered_json reordered = ordered_json::object();
    reordered["type"] = *tag;
    for (auto& [key, value] : node.items()) {
      if (key != "type") reordered[key] = std::move(value);
    }
    node = std::move(reordered);
  }
  if (auto children = node.find("children"); children != node.end() && children->is_array()) {
    for (auto& child : *children) put_tag_first(child);
  }
}

template <class Json>
Json write_pane_layout(const WorkspacePaneLayout& layout) {
  if constexpr (std::is_same_v<Json, json>) {
    return pane_layout_to_json(layout);
  } else {
    Json out(pane_layout_to_json(layout));
    put_tag_first(out["root"]);
    return out;
  }
}

}  // namespace

const RecordReader<WorkspaceSummary>& record_reader(Tag<WorkspaceSummary>) {
  using R = WorkspaceSummary;
  static const RecordReader<R> reader(
      "WorkspaceSummary", UnknownKeys::ignore,
      {field("activeTabId", &R::active_tab_id), field("branch", &R::branch), field("dirtyFiles", &R::dirty_files),
       field("headCommit", &R::head_commit), field("id", &R::id), field("isGitRepository", &R::is_git_repository),
       field("name", &R::name), pane_layout_field(), field("path", &R::path), field("projectId", &R::project_id),
       field("repositoryPath", &R::repository_path), field("tabs", &R::tabs)});
  return reader;
}

std::expected<WorkspaceSummary, std::string> decode_workspace_summary(const json& value) {
  auto summary = record_reader(Tag<WorkspaceSummary>{}).read(value);
  if (!summary) return std::unexpected(std::move(summary.error().text));
  return std::move(*summary);
}

template <class Json>
Json write_workspace_summary(const WorkspaceSummary& summary) {
  Json out = support::json_object_with_room<Json>(12);
  out["activeTabId"] = summary.active_tab_id;
  out["branch"] = summary.branch;
  out["dirtyFiles"] = summary.dirty_files;
  out["headCommit"] = summary.head_commit;
  out["id"] = summary.id;
  out["isGitRepository"] = summary.is_git_repository;
  out["name"] = summary.name;
  if (summary.pane_layout) out["paneLayout"] = write_pane_layout<Json>(*summary.pane_layout);
  out["path"] = summary.path;
  if (summary.project_id) out["projectId"] = *summary.project_id;
  out["repositoryPath"] = summary.repository_path ? Json(*summary.repository_path) : Json(nullptr);
  out["tabs"] = write_workspace_tabs<Json>(summary.tabs);
  return out;
}

template json write_workspace_summary<json>(const WorkspaceSummary&);
template ordered_json write_workspace_summary<ordered_json>(const WorkspaceSummary&);

json serialize_workspace_summary(const WorkspaceSummary& summary) { return write_workspace_summary<json>(summary); }

void write_workspace_summary_text(support::JsonTextWriter& out, const WorkspaceSummary& summary) {
  out.begin_object();
  out.key("activeTabId");
  out.string(summary.active_tab_id);
  out.key("branch");
  out.string(summary.branch);
  out.key("dirtyFiles");
  out.number(summary.dirty_files);
  out.key("headCommit");
  out.string(summary.head_commit);
  out.key("id");
  out.string(summary.id);
  out.key("isGitRepository");
  out.boolean(summary.is_git_repository);
  out.key("name");
  out.string(summary.name);
  if (summary.pane_layout) {
    out.key("paneLayout");
    out.value(write_pane_layout<ordered_json>(*summary.pane_layout));
  }
  out.key("path");
  out.string(summary.path);
  if (summary.project_id) {
    out.key("projectId");
    out.string(*summary.project_id);
  }
  out.key("repositoryPath");
  if (summary.repository_path) {
    out.string(*summary.repository_path);
  } else {
    out.null();
  }
  out.key("tabs");
  out.begin_array();
  for (const auto& tab : summary.tabs) out.value(write_workspace_tab<ordered_json>(tab));
  out.end_array();
  out.end_object();
}

}  // namespace brindlemoor::workspaces
