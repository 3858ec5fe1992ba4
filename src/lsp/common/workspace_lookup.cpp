#include "lsp/common/workspace_lookup.hpp"

#include "files/workspace/workspace_paths.hpp"
#include "lsp/common/lsp_error.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::lsp {

namespace {
constexpr std::size_t workspace_id_limit = 256;
}  // namespace

std::expected<void, std::string> check_lsp_workspace_id(std::string_view workspace_id) {
  if (workspace_id.empty() || workspace_id.size() > workspace_id_limit ||
      workspace_id.find_first_of("/\\") != std::string_view::npos) {
    return lsp_error("workspace ID is invalid");
  }
  return {};
}

std::expected<std::filesystem::path, std::string> resolve_lsp_workspace_root(const core::ApplicationState& state,
                                                                             std::string_view workspace_id) {
  if (auto checked = check_lsp_workspace_id(workspace_id); !checked) return std::unexpected(checked.error());
  if (!state.database) return lsp_error("workspace could not be loaded");
  auto record = workspaces::load_workspace_record(*state.database, workspace_id);
  if (!record) return lsp_error("workspace could not be loaded");
  if (!*record || !(*record)->is_visible) return lsp_error("workspace was not found");
  auto root = files::resolve_workspace_root((*record)->path);
  if (!root) return lsp_error(root.error().message);
  return root->path();
}

std::expected<void, std::string> visible_lsp_workspace_check(const core::ApplicationState& state,
                                                             std::string_view workspace_id) {
  auto root = resolve_lsp_workspace_root(state, workspace_id);
  if (!root) return std::unexpected(std::move(root.error()));
  return {};
}

}  // namespace brindlemoor::lsp
