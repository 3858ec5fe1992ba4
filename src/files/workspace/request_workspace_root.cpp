#include "files/workspace/request_workspace_root.hpp"

#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::files {

std::expected<WorkspaceRoot, ipc::CommandError> resolve_request_workspace_root(const core::ApplicationState& state,
                                                                               std::string_view workspace_id) {
  auto record = workspaces::require_visible_workspace(*state.database, workspace_id);
  if (!record) return std::unexpected(std::move(record.error()));
  auto root = resolve_workspace_root(record->path);
  if (!root) return std::unexpected(to_command_error(root.error()));
  return std::move(*root);
}

}  // namespace brindlemoor::files
