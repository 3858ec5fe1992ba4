#include "core/integration_errors.hpp"
#include "github/common/integration_workspace.hpp"
#include "github/common/sync_failure.hpp"
#include "github/repositories/repositories.hpp"
#include "github/repositories/repository_names.hpp"
#include "workspaces/records/project_summary.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace brindlemoor::github {
namespace {

std::optional<std::filesystem::path> canonical_folder(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

// The folder that becomes the repository: the workspace's own folder, or for
// a workspace of a project the project's repository, only when the workspace's
// stored repository is that same folder.
std::optional<std::filesystem::path> repository_folder(const core::ApplicationState& state,
                                                       const workspaces::WorkspaceRecord& workspace) {
  if (!workspace.project_id) return std::filesystem::path(workspace.path);
  auto project = workspaces::load_project_record(*state.database, *workspace.project_id);
  if (!project || !*project || (*project)->id != *workspace.project_id) return std::nullopt;
  if (!workspace.repository_path) return std::nullopt;
  const auto stored = canonical_folder(*workspace.repository_path);
  const auto own = canonical_folder((*project)->repository_path);
  if (!stored || !own || *stored != *own) return std::nullopt;
  return own;
}

std::optional<std::vector<std::string>> create_arguments(const CreateRepositoryRequest& request) {
  const auto name = check_github_name(request.name);
  if (!name) return std::nullopt;
  std::string full_name = *name;
  if (request.owner) {
    const auto owner = check_github_name(*request.owner);
    if (!owner) return std::nullopt;
    full_name = *owner + "/" + *name;
  }
  const bool is_public = request.visibility == RepositoryVisibility::public_repository;
  std::vector<std::string> arguments = {"repo",     "create", full_name,  is_public ? "--public" : "--private",
                                        "--source", ".",      "--remote", "origin",
                                        "--push"};
  if (!request.description.empty()) {
    if (request.description.size() > max_description_bytes || request.description.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    arguments.insert(arguments.end(), {"--description", request.description});
  }
  return arguments;
}

}  // namespace

std::expected<nlohmann::json, ipc::CommandError> create_github_repository(const core::ApplicationState& state,
                                                                          const CreateRepositoryRequest& request) {
  auto workspace = require_integration_workspace(*state.database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  const auto failed = std::unexpected(core::integration_operation_failed());
  const auto folder = repository_folder(state, *workspace);
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) return failed;
  const auto arguments = create_arguments(request);
  if (!arguments) return failed;
  if (!run_github_cli(*arguments, *folder, create_seconds, platform::CancelFlag{})) return failed;
  auto snapshot = workspaces::load_desktop_state_snapshot_json(state);
  if (!snapshot) return failed;
  return std::move(*snapshot);
}

}  // namespace brindlemoor::github
