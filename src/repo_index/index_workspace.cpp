#include "repo_index/index_workspace.hpp"

#include "repo_index/index_storage.hpp"

namespace brindlemoor::repo_index {

std::expected<void, std::string> check_index_command_workspace_id(std::string_view workspace_id) {
  if (!check_index_workspace_id(workspace_id)) return index_failure("invalid workspaceId");
  return {};
}

std::expected<workspaces::WorkspaceRecord, std::string> load_indexed_workspace(const core::ApplicationState& state,
                                                                               std::string_view workspace_id) {
  if (auto checked = check_index_command_workspace_id(workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!state.database) return index_failure(storage_failed_text);
  auto record = workspaces::load_workspace_record(*state.database, workspace_id);
  if (!record) return index_failure(storage_failed_text);
  if (!*record || !(*record)->is_visible) return index_failure("workspace was not found");
  return std::move(**record);
}

}  // namespace brindlemoor::repo_index
