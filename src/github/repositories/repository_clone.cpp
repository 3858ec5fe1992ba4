#include "core/integration_errors.hpp"
#include "github/common/sync_failure.hpp"
#include "github/repositories/repositories.hpp"
#include "github/repositories/repository_names.hpp"
#include "projects/creation/workspace_creation.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <filesystem>
#include <system_error>

namespace brindlemoor::github {
namespace {

// An absolute path where nothing exists yet, in an existing folder.
bool is_new_folder_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return false;
  // Only a path that is surely free: metadata that cannot be read may hide something.
  if (error && error != std::errc::no_such_file_or_directory) return false;
  return std::filesystem::is_directory(path.parent_path(), error);
}

}  // namespace

std::expected<nlohmann::json, ipc::CommandError> clone_github_repository(const core::ApplicationState& state,
                                                                         const CloneRepositoryRequest& request) {
  const auto failed = std::unexpected(core::integration_operation_failed());
  const auto full_name = parse_github_remote(request.repository);
  if (!full_name) return failed;
  const std::filesystem::path path(request.path);
  if (!is_new_folder_path(path)) return failed;
  if (!run_github_cli({"repo", "clone", *full_name, path.string()}, path.parent_path(), clone_seconds,
                      platform::CancelFlag{})) {
    return failed;
  }

  projects::CreateWorkspaceRequest creation;
  creation.path = request.path;
  creation.name = request.name;
  creation.initialize_git = false;
  creation.create_initial_commit = request.create_initial_commit;
  creation.permission_mode = request.permission_mode;
  creation.terminals = request.terminals;
  creation.start_workspace = request.start_workspace;
  auto snapshot = projects::create_workspace(state, creation);
  if (!snapshot) return failed;
  try {
    return workspaces::serialize_state_snapshot(*snapshot);
  } catch (const nlohmann::json::exception&) {
    return failed;
  }
}

}  // namespace brindlemoor::github
