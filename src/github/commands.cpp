#include "github/commands.hpp"

#include "core/application_state.hpp"
#include "core/integration_errors.hpp"
#include "core/integration_services.hpp"
#include "github/projects/github_projects.hpp"
#include "github/pull_requests/pull_requests.hpp"
#include "github/repositories/repositories.hpp"
#include "github/sign_in/github_status.hpp"
#include "github/sign_in/sign_in_run.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"

namespace brindlemoor::github {
namespace {

using core::ApplicationState;
using core::IntegrationServices;
using ipc::CommandOutcome;

template <class Json>
CommandOutcome answer(std::expected<Json, ipc::CommandError> value) {
  if (!value) return ipc::fail(std::move(value.error()));
  return ipc::json_text(*value);
}

}  // namespace

void register_github_commands(ipc::CommandTable& table) {
  // The `gh` and Git waits run as the blocking job the binder makes of each body.
  ipc::CommandBinder bind(table, core::integration_operation_failed());
  bind("phase_eight_github_status", [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
    return ipc::json_text(serialize_github_status(read_github_status(*services.github_sign_in)));
  });
  bind("phase_eight_github_login", [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
    return ipc::json_text(
        serialize_github_status(start_github_sign_in_run(*services.github_sign_in, device_login_run())));
  });
  bind("phase_eight_github_repository_connect",
       [](ApplicationState& state, const ConnectRepositoryRequest& request) -> CommandOutcome {
         return answer(connect_github_repository(state, request));
       });
  bind("phase_eight_github_repository_clone",
       [](ApplicationState& state, IntegrationServices&, const CloneRepositoryRequest& request) -> CommandOutcome {
         return answer(clone_github_repository(state, request));
       });
  bind("phase_eight_github_repository_create",
       [](ApplicationState& state, IntegrationServices&, const CreateRepositoryRequest& request) -> CommandOutcome {
         return answer(create_github_repository(state, request));
       });
  bind("phase_eight_github_pull_request_create",
       [](ApplicationState& state, IntegrationServices&, const CreatePullRequestRequest& request) -> CommandOutcome {
         return answer(create_workspace_pull_request(state, request));
       });
  bind("phase_eight_github_pull_requests_list",
       [](ApplicationState& state, IntegrationServices&, const WorkspaceRequest& request) -> CommandOutcome {
         return answer(list_workspace_pull_requests(state, request));
       });
  bind("phase_eight_github_projects_authorize",
       [](IntegrationServices& services, const ipc::EmptyRequest&) -> CommandOutcome {
         return ipc::json_text(
             serialize_github_status(start_github_sign_in_run(*services.github_sign_in, projects_authorization_run())));
       });
  bind("phase_eight_github_projects_catalog",
       [](ApplicationState& state, IntegrationServices&, const ProjectCatalogRequest& request) -> CommandOutcome {
         return answer(catalog_github_projects(state, request));
       });
  bind("phase_eight_github_projects_create",
       [](ApplicationState& state, IntegrationServices&, const ProjectCreateRequest& request) -> CommandOutcome {
         return answer(create_github_project(state, request));
       });
  bind("phase_eight_github_projects_configure",
       [](ApplicationState& state, IntegrationServices&, const ProjectConfigureRequest& request) -> CommandOutcome {
         return answer(configure_github_project(state, request));
       });
}

}  // namespace brindlemoor::github
