#include "github/integration_workspace.hpp"

#include "core/integration_errors.hpp"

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

}  // namespace brindlemoor::github
