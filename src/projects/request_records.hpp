#pragma once
// The request records of the project and workspace commands that are not
// shared with other subsystems. Undeclared keys are passed over. Members
// are in declared order, which is also the order of the array form.

#include <optional>
#include <string>
#include <vector>

#include "projects/creation/initial_terminals.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"
#include "workspaces/records/pane_layout.hpp"
#include "workspaces/records/workspace_tabs.hpp"

namespace brindlemoor::projects {

struct CreateProjectRequest {
  std::string path;
  std::string name;
  bool initialize_git = false;
  bool create_initial_commit = false;
  std::optional<std::string> kind;  // none: "git"
  bool operator==(const CreateProjectRequest&) const = default;
};
const support::RecordReader<CreateProjectRequest>& record_reader(support::Tag<CreateProjectRequest>);

struct RenameProjectRequest {
  std::string project_id;
  std::string name;
  bool operator==(const RenameProjectRequest&) const = default;
};
const support::RecordReader<RenameProjectRequest>& record_reader(support::Tag<RenameProjectRequest>);

using ProjectIdRequest = support::SingleIdRequest<"ProjectIdRequest", "projectId", support::UnknownKeys::ignore>;

struct CreateWorkspaceRequest {
  std::string path;
  std::string name;
  bool initialize_git = false;
  bool create_initial_commit = false;
  std::optional<std::string> permission_mode;  // judged by the body
  std::vector<TerminalSelection> terminals;
  bool start_workspace = true;
  bool operator==(const CreateWorkspaceRequest&) const = default;
};
const support::RecordReader<CreateWorkspaceRequest>& record_reader(support::Tag<CreateWorkspaceRequest>);

struct CreateProjectWorkspaceRequest {
  std::string project_id;
  std::string name;
  std::optional<std::string> kind;  // none: the project's own kind
  std::optional<std::string> branch;
  std::optional<std::string> permission_mode;
  std::vector<TerminalSelection> terminals;
  bool start_workspace = true;
  bool operator==(const CreateProjectWorkspaceRequest&) const = default;
};
const support::RecordReader<CreateProjectWorkspaceRequest>& record_reader(support::Tag<CreateProjectWorkspaceRequest>);

struct RenameWorkspaceRequest {
  std::string workspace_id;
  std::string name;
  bool operator==(const RenameWorkspaceRequest&) const = default;
};
const support::RecordReader<RenameWorkspaceRequest>& record_reader(support::Tag<RenameWorkspaceRequest>);

// All project ids, in the new order.
struct ReorderProjectsRequest {
  std::vector<std::string> project_ids;
  bool operator==(const ReorderProjectsRequest&) const = default;
};
const support::RecordReader<ReorderProjectsRequest>& record_reader(support::Tag<ReorderProjectsRequest>);

// All visible workspace ids, in the new order.
struct ReorderWorkspacesRequest {
  std::vector<std::string> workspace_ids;
  bool operator==(const ReorderWorkspacesRequest&) const = default;
};
const support::RecordReader<ReorderWorkspacesRequest>& record_reader(support::Tag<ReorderWorkspacesRequest>);

// The whole new arrangement of a workspace's tabs; judged by the body.
struct UpdateWorkspaceTabsRequest {
  std::string active_tab_id;
  std::optional<workspaces::WorkspacePaneLayout> pane_layout;  // none (absent or null): keep the stored one
  std::vector<workspaces::WorkspaceTab> tabs;
  std::string workspace_id;
  bool operator==(const UpdateWorkspaceTabsRequest&) const = default;
};
const support::RecordReader<UpdateWorkspaceTabsRequest>& record_reader(support::Tag<UpdateWorkspaceTabsRequest>);

}  // namespace brindlemoor::projects
