#include "projects/request_records.hpp"

namespace brindlemoor::projects {

using support::defaulted_field;
using support::field;
using support::RecordReader;
using support::Tag;
using support::trailing_field;
using support::UnknownKeys;

namespace {

// `paneLayout`: the layout readers of stored workspaces, null meaning none.
support::Field<UpdateWorkspaceTabsRequest> pane_layout_field() {
  using R = UpdateWorkspaceTabsRequest;
  support::Field<R> f;
  f.key = "paneLayout";
  f.read = [](R& record, const nlohmann::json& value) -> support::detail::Result {
    auto layout = workspaces::decode_workspace_pane_layout(value);
    if (!layout) return std::unexpected(std::move(layout.error()));
    record.pane_layout = std::move(*layout);
    return {};
  };
  f.absent = [](R& record) { record.pane_layout.reset(); };
  f.type_text = [] { return std::string("a pane layout, as the snapshot's `paneLayout`, or null"); };
  return f;
}

}  // namespace

const RecordReader<CreateProjectRequest>& record_reader(Tag<CreateProjectRequest>) {
  using R = CreateProjectRequest;
  static const RecordReader<R> reader(
      "CreateProjectRequest", UnknownKeys::ignore,
      {field("path", &R::path), field("name", &R::name), field("initializeGit", &R::initialize_git),
       defaulted_field("createInitialCommit", &R::create_initial_commit, false), trailing_field("kind", &R::kind)});
  return reader;
}

const RecordReader<RenameProjectRequest>& record_reader(Tag<RenameProjectRequest>) {
  using R = RenameProjectRequest;
  static const RecordReader<R> reader("RenameProjectRequest", UnknownKeys::ignore,
                                      {field("projectId", &R::project_id), field("name", &R::name)});
  return reader;
}

const RecordReader<CreateWorkspaceRequest>& record_reader(Tag<CreateWorkspaceRequest>) {
  using R = CreateWorkspaceRequest;
  static const RecordReader<R> reader(
      "CreateWorkspaceRequest", UnknownKeys::ignore,
      {field("path", &R::path), field("name", &R::name), field("initializeGit", &R::initialize_git),
       defaulted_field("createInitialCommit", &R::create_initial_commit, false),
       field("permissionMode", &R::permission_mode), terminals_field(&R::terminals),
       defaulted_field("startWorkspace", &R::start_workspace, true)});
  return reader;
}

const RecordReader<CreateProjectWorkspaceRequest>& record_reader(Tag<CreateProjectWorkspaceRequest>) {
  using R = CreateProjectWorkspaceRequest;
  static const RecordReader<R> reader(
      "CreateProjectWorkspaceRequest", UnknownKeys::ignore,
      {field("projectId", &R::project_id), field("name", &R::name), field("kind", &R::kind),
       field("branch", &R::branch), field("permissionMode", &R::permission_mode), terminals_field(&R::terminals),
       defaulted_field("startWorkspace", &R::start_workspace, true)});
  return reader;
}

const RecordReader<RenameWorkspaceRequest>& record_reader(Tag<RenameWorkspaceRequest>) {
  using R = RenameWorkspaceRequest;
  static const RecordReader<R> reader("RenameWorkspaceRequest", UnknownKeys::ignore,
                                      {field("name", &R::name), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<ReorderProjectsRequest>& record_reader(Tag<ReorderProjectsRequest>) {
  static const RecordReader<ReorderProjectsRequest> reader("ReorderProjectsRequest", UnknownKeys::ignore,
                                                           {field("projectIds", &ReorderProjectsRequest::project_ids)});
  return reader;
}

const RecordReader<ReorderWorkspacesRequest>& record_reader(Tag<ReorderWorkspacesRequest>) {
  static const RecordReader<ReorderWorkspacesRequest> reader(
      "ReorderWorkspacesRequest", UnknownKeys::ignore,
      {field("workspaceIds", &ReorderWorkspacesRequest::workspace_ids)});
  return reader;
}

const RecordReader<UpdateWorkspaceTabsRequest>& record_reader(Tag<UpdateWorkspaceTabsRequest>) {
  using R = UpdateWorkspaceTabsRequest;
  static const RecordReader<R> reader("UpdateWorkspaceTabsRequest", UnknownKeys::ignore,
                                      {field("activeTabId", &R::active_tab_id), pane_layout_field(),
                                       field("tabs", &R::tabs), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::projects
