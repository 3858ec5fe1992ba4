#include "comments/comment_listing.hpp"

#include "comments/comment_errors.hpp"
#include "comments/comment_rows.hpp"
#include "comments/comment_text.hpp"

namespace brindlemoor::comments {

CommentResult<std::vector<FileCommentThread>> list_file_comment_threads(const core::ApplicationState& state,
                                                                        std::string_view workspace_id,
                                                                        std::string_view relative_path,
                                                                        std::optional<std::int64_t> limit) {
  auto workspace = load_comment_workspace(state, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  auto path = validate_comment_relative_path(relative_path);
  if (!path) return std::unexpected(errors::invalid_argument());
  const std::int64_t most = limit.value_or(default_comment_list_limit);
  if (most < 1 || most > default_comment_list_limit) return std::unexpected(errors::invalid_argument());
  if (auto readable = read_comment_target_file(workspace->path, *path); !readable) {
    return std::unexpected(std::move(readable.error()));
  }
  if (auto id = validate_comment_identifier(workspace_id); !id) {
    return std::unexpected(threads::map_thread_storage_error(id.error()));
  }
  auto db = storage::lock_database(*state.database);
  if (!db) return std::unexpected(threads::map_thread_storage_error(db.error()));
  auto listed = load_file_comment_threads(db->connection(), workspace_id, *path, most);
  if (!listed) return std::unexpected(threads::map_thread_storage_error(listed.error()));
  return std::move(*listed);
}

}  // namespace brindlemoor::comments
