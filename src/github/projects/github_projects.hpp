#pragma once
// The GitHub Projects commands' bodies: the catalogue of a workspace's
// owners, repositories and projects, and creating or configuring a project
// for a team board. Past the workspace preamble every failure is
// integration_operation_failed; nothing is stored.

#include "core/application_state.hpp"
#include "github/projects/project_requests.hpp"
#include "ipc/command_error.hpp"

#include <expected>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

std::expected<nlohmann::ordered_json, ipc::CommandError> catalog_github_projects(const core::ApplicationState& state,
                                                                                 const ProjectCatalogRequest& request);

// Creates the project, or takes the existing one of the same title, gives it
// the default Status options and a board view, links the repository when
// one is named, and answers the catalogue as last read.
std::expected<nlohmann::ordered_json, ipc::CommandError> create_github_project(const core::ApplicationState& state,
                                                                               const ProjectCreateRequest& request);

// Gives the project its board view; answers null.
std::expected<nlohmann::ordered_json, ipc::CommandError> configure_github_project(
    const core::ApplicationState& state, const ProjectConfigureRequest& request);

}  // namespace brindlemoor::github
