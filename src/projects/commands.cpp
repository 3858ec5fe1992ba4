#include "projects/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "projects/creation/project_creation.hpp"
#include "projects/creation/project_workspace_creation.hpp"
#include "projects/creation/workspace_creation.hpp"
#include "projects/request_records.hpp"
#include "projects/updates/display_order.hpp"
#include "projects/updates/project_updates.hpp"
#include "projects/updates/workspace_tabs_update.hpp"
#include "projects/updates/workspace_updates.hpp"
#include "workspaces/commands.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

using workspaces::answer_snapshot;

void register_projects_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, workspaces::errors::desktop_operation_failed());
  bind("phase_five_create_project",
       [](core::ApplicationState& state, const CreateProjectRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(create_project(state, request));
       });
  bind("phase_five_rename_project",
       [](core::ApplicationState& state, const RenameProjectRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(rename_project(state, request));
       });
  bind("phase_five_remove_project",
       [](core::ApplicationState& state, const ProjectIdRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(remove_project(state, request));
       });
  bind("phase_five_rename_workspace",
       [](core::ApplicationState& state, const RenameWorkspaceRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(rename_workspace(state, request));
       });
  bind("phase_five_remove_workspace",
       [](core::ApplicationState& state, const ipc::WorkspaceIdRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(remove_workspace(state, request));
       });
  bind("phase_five_activate_workspace",
       [](core::ApplicationState& state, const ipc::WorkspaceIdRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(activate_workspace(state, request));
       });
  bind("phase_five_reorder_projects",
       [](core::ApplicationState& state, const ReorderProjectsRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(reorder_projects(state, request));
       });
  bind("phase_five_reorder_workspaces",
       [](core::ApplicationState& state, const ReorderWorkspacesRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(reorder_workspaces(state, request));
       });
  bind("phase_five_update_workspace_tabs",
       [](core::ApplicationState& state, const UpdateWorkspaceTabsRequest& request) -> ipc::CommandOutcome {
         auto update = update_workspace_tabs(state, request);
         if (!update) return ipc::fail(std::move(update.error()));
         return ipc::JsonText{terminals::serialize_terminal_update(*update)};
       });
  bind("phase_five_create_workspace",
       [](core::ApplicationState& state, const CreateWorkspaceRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(create_workspace(state, request));
       });
  bind("phase_five_create_project_workspace",
       [](core::ApplicationState& state, const CreateProjectWorkspaceRequest& request) -> ipc::CommandOutcome {
         return answer_snapshot(create_project_workspace(state, request));
       });
}

}  // namespace brindlemoor::projects
