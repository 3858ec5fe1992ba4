#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using nlohmann::ordered_json;
using support::field;
using support::Field;
using support::UnknownKeys;

namespace {

// Null and a missing key both mean that the workspace has no layout, which
// is then not written. The layout is written with each node's `type` first,
// the rest sorted.
Field<WorkspaceSummary> pane_layout_field() {
  Field<WorkspaceSummary> f =
      support::left_out_when_none(support::written_field("paneLayout", &WorkspaceSummary::pane_layout));
  f.read = [](WorkspaceSummary& r, const json& v) -> support::detail::Result {
    auto layout = decode_workspace_pane_layout(v);
    if (!layout) return std::unexpected(std::move(layout.error()));
    r.pane_layout = std::move(*layout);
    return {};
  };
  f.absent = [](WorkspaceSummary& r) { r.pane_layout.reset(); };
  return f;
}

}  // namespace

const RecordReader<WorkspaceSummary>& record_reader(Tag<WorkspaceSummary>) {
  using R = WorkspaceSummary;
  static const RecordReader<R> reader(
      "WorkspaceSummary", UnknownKeys::ignore,
      {field("activeTabId", &R::active_tab_id), field("branch", &R::branch), field("dirtyFiles", &R::dirty_files),
       field("headCommit", &R::head_commit), field("id", &R::id), field("isGitRepository", &R::is_git_repository),
       field("name", &R::name), pane_layout_field(), field("path", &R::path),
       support::left_out_when_none(field("projectId", &R::project_id)),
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
  return support::write_record<Json>(summary);
}

template json write_workspace_summary<json>(const WorkspaceSummary&);
template ordered_json write_workspace_summary<ordered_json>(const WorkspaceSummary&);

json serialize_workspace_summary(const WorkspaceSummary& summary) { return write_workspace_summary<json>(summary); }

void write_workspace_summary_text(support::JsonTextWriter& out, const WorkspaceSummary& summary) {
  record_reader(Tag<WorkspaceSummary>{}).write_text(out, summary);
}

}  // namespace brindlemoor::workspaces
