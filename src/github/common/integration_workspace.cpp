#include "github/common/integration_workspace.hpp"

#include "core/integration_errors.hpp"

#include <system_error>

namespace brindlemoor::github {

std::expected<workspaces::WorkspaceRecord, ipc::CommandError> require_integration_workspace(
    storage::DatabaseHandle& database, std::string_view workspace_id) {
  constexpr std::size_t max_workspace_id_bytes = 160;
  if (workspace_id.empty() || workspace_id.size() > max_workspace_id_bytes) {
    return std::unexpected(core::integration_request_invalid());
  }
  auto record = workspaces::load_workspace_record(database, workspace_id);
  if (!record) return std::unexpected(core::integration_operation_failed());
  if (!*record || !(*record)->is_visible) return std::unexpected(core::integration_request_invalid());
  return std::move(**record);
}

std::expected<std::filesystem::path, ipc::CommandError> require_integration_folder(storage::DatabaseHandle& database,
                                                                                   std::string_view workspace_id) {
  auto workspace = require_integration_workspace(database, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  std::filesystem::path folder(workspace->path);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::unexpected(core::integration_operation_failed());
  return folder;
}

}  // namespace brindlemoor::github
