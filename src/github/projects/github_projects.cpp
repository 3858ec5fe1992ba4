#include "github/projects/github_projects.hpp"

#include "core/integration_errors.hpp"
#include "github/common/gh_json.hpp"
#include "github/common/integration_workspace.hpp"
#include "github/projects/project_catalog.hpp"
#include "github/projects/project_setup.hpp"
#include "github/repositories/repository_names.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::github {
namespace {

bool is_project_title(std::string_view title) {
  return !support::trim_white_space(title).empty() && title.size() <= max_project_title_bytes &&
         title.find('\0') == std::string_view::npos;
}

// The project the create works on: the existing one of the title, else one
// that `gh project create` makes, found again in a fresh catalogue.
std::expected<GitHubProjectSummary, GitHubSyncFailure> existing_or_created_project(
    const std::filesystem::path& folder, const ProjectCreateRequest& request,
    const std::optional<std::string>& repository, GitHubProjectCatalog& catalog) {
  if (const auto* existing = find_project_by_title(catalog, request.title)) return *existing;
  auto created =
      run_github_cli({"project", "create", "--owner", request.owner, "--title", request.title, "--format", "json"},
                     folder, project_step_seconds, platform::CancelFlag{});
  if (!created) return std::unexpected(created.error());
  const auto answer = parse_gh_json(created->standard_output);
  const auto id = answer ? read_created_project_id(*answer) : std::nullopt;
  auto reread = build_project_catalog(folder, request.owner, repository);
  if (!reread) return std::unexpected(reread.error());
  catalog = std::move(*reread);
  const auto* chosen = select_created_project(catalog, id, request.title);
  if (chosen == nullptr) return std::unexpected(GitHubSyncFailure::unsupported_response);
  return *chosen;
}

}  // namespace

std::expected<nlohmann::ordered_json, ipc::CommandError> catalog_github_projects(const core::ApplicationState& state,
                                                                                 const ProjectCatalogRequest& request) {
  auto workspace = require_integration_workspace(*state.database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  const auto catalog = build_project_catalog(workspace->path, request.owner, request.repository);
  if (!catalog) return std::unexpected(core::integration_operation_failed());
  return serialize_project_catalog(*catalog);
}

std::expected<nlohmann::ordered_json, ipc::CommandError> create_github_project(const core::ApplicationState& state,
                                                                               const ProjectCreateRequest& request) {
  const auto found = require_integration_folder(*state.database, request.workspace_id);
  if (!found) return std::unexpected(found.error());
  const std::filesystem::path& folder = *found;
  const auto failed = std::unexpected(core::integration_operation_failed());
  if (!check_github_name(request.owner) || !is_project_title(request.title)) return failed;
  std::optional<std::string> repository;
  if (request.repository) {
    auto normalised = parse_github_remote(*request.repository);
    if (!normalised) return failed;
    repository = std::move(*normalised);
  }

  auto catalog = build_project_catalog(folder, request.owner, repository);
  if (!catalog) return failed;
  const auto project = existing_or_created_project(folder, request, repository, *catalog);
  if (!project) return failed;
  if (project->status_field_id) {
    if (!apply_default_status_options(folder, *project) || !ensure_board_view(folder, project->id)) return failed;
    auto reread = build_project_catalog(folder, request.owner, repository);
    if (!reread) return failed;
    catalog = std::move(reread);
  }
  if (repository) {
    const auto linked = run_github_cli(
        {"project", "link", std::to_string(project->number), "--owner", request.owner, "--repo", *repository}, folder,
        project_step_seconds, platform::CancelFlag{});
    if (!linked) return failed;
  }
  return serialize_project_catalog(*catalog);
}

std::expected<nlohmann::ordered_json, ipc::CommandError> configure_github_project(
    const core::ApplicationState& state, const ProjectConfigureRequest& request) {
  auto workspace = require_integration_workspace(*state.database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  if (!ensure_board_view(workspace->path, request.project_id))
    return std::unexpected(core::integration_operation_failed());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace brindlemoor::github
