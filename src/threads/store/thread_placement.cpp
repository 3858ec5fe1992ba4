#include "threads/store/thread_placement.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_options.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::threads {

namespace {

using ThreadResult = std::expected<WorkspaceThread, ipc::CommandError>;

// The guarded update decides: no changed row means the thread is unknown or
// archived (or the folder foreign), which the request could not know.
ThreadResult after_guarded_update(const core::ApplicationState& state, std::string_view thread_id,
                                  const storage::StorageResult<bool>& changed) {
  if (!changed) return std::unexpected(map_thread_storage_error(changed.error()));
  if (!*changed) return std::unexpected(errors::invalid_argument());
  auto thread = load_workspace_thread(*state.database, thread_id);
  if (!thread) return std::unexpected(map_thread_storage_error(thread.error()));
  if (!*thread) return std::unexpected(errors::not_found());
  return std::move(**thread);
}

}  // namespace

ThreadResult rename_workspace_thread(const core::ApplicationState& state,
                                     const RenameWorkspaceThreadRequest& request) {
  const auto title = support::trim_white_space(request.title);
  if (!support::parse_uuid(request.thread_id) || !is_thread_title(title)) {
    return std::unexpected(errors::invalid_argument());
  }
  return after_guarded_update(state, request.thread_id,
                              set_custom_thread_title(*state.database, request.thread_id, title));
}

ThreadResult move_workspace_thread(const core::ApplicationState& state, const MoveWorkspaceThreadRequest& request) {
  if (!support::parse_uuid(request.thread_id) || (request.folder_id && !support::parse_uuid(*request.folder_id))) {
    return std::unexpected(errors::invalid_argument());
  }
  return after_guarded_update(state, request.thread_id,
                              set_workspace_thread_folder(*state.database, request.thread_id, request.folder_id));
}

}  // namespace brindlemoor::threads
