#include "threads/worktree/thread_files.hpp"

#include "files/workspace/workspace_writing.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::threads {

std::expected<files::WorkspaceRoot, ipc::CommandError> resolve_thread_file_path(const core::ApplicationState& state,
                                                                               std::string_view thread_id) {
  auto thread = load_requested_thread(state, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));
  if (support::trim_white_space(thread->worktree_path).empty()) return std::unexpected(errors::invalid_state());
  auto root = files::resolve_workspace_root(thread->worktree_path);
  if (!root) return std::unexpected(errors::file_failed());
  return std::move(*root);
}

std::expected<files::FileContentResponse, ipc::CommandError> read_workspace_thread_file(
    const core::ApplicationState& state, const WorkspaceThreadFileRequest& request) {
  auto root = resolve_thread_file_path(state, request.thread_id);
  if (!root) return std::unexpected(std::move(root.error()));
  auto file = files::read_workspace_file(*root, request.relative_path);
  if (!file) return std::unexpected(errors::file_failed());
  return std::move(*file);
}

std::expected<files::FileContentResponse, ipc::CommandError> write_workspace_thread_file(
    const core::ApplicationState& state, const WriteWorkspaceThreadFileRequest& request) {
  auto root = resolve_thread_file_path(state, request.thread_id);
  if (!root) return std::unexpected(std::move(root.error()));
  const files::WorkspaceFileWrite write{request.relative_path, request.content, request.expected_modified_at,
                                       std::nullopt};
  auto file = files::write_workspace_file_checked(*root, write);
  if (!file) return std::unexpected(errors::file_failed());
  return std::move(*file);
}

}  // namespace brindlemoor::threads
