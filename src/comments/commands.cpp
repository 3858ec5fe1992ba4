#include "comments/commands.hpp"

#include "comments/comment_errors.hpp"
#include "comments/comment_listing.hpp"
#include "comments/comment_requests.hpp"
#include "comments/comment_store.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::comments {

namespace {

using core::ApplicationState;
using ipc::CommandOutcome;

CommandOutcome answer_thread(CommentResult<FileCommentThread> thread) {
  if (!thread) return ipc::fail(std::move(thread.error()));
  return ipc::json_text(serialize_file_comment_thread(*thread));
}

CommandOutcome answer_threads(CommentResult<std::vector<FileCommentThread>> threads) {
  if (!threads) return ipc::fail(std::move(threads.error()));
  return ipc::json_text(support::write_records(*threads));
}

}  // namespace

void register_comment_commands(ipc::CommandTable& table) {
  // A job that ends without a result (an exception, or the pool shutting
  // down) answers this; the pool and later commands carry on.
  ipc::CommandBinder bind(table, errors::runtime_failed());
  bind("phase_eleven_list_workspace_file_comments", [](ApplicationState& state,
                                                       const ListWorkspaceFileCommentsRequest& request) {
    return answer_threads(list_file_comment_threads(state, request.workspace_id, request.relative_path, request.limit));
  });
  bind("phase_eleven_create_workspace_file_comment",
       [](ApplicationState& state, const CreateWorkspaceFileCommentRequest& request) {
         return answer_thread(create_file_comment_thread(state, request.workspace_id, request.relative_path,
                                                         request.anchor, request.body));
       });
  bind("phase_eleven_reply_workspace_file_comment",
       [](ApplicationState& state, const ReplyWorkspaceFileCommentRequest& request) {
         return answer_thread(reply_file_comment_thread(state, request.workspace_id, request.thread_id, request.body,
                                                        request.expected_updated_at));
       });
  bind("phase_eleven_set_workspace_file_comment_status",
       [](ApplicationState& state, const SetWorkspaceFileCommentStatusRequest& request) {
         return answer_thread(set_file_comment_thread_status(state, request.workspace_id, request.thread_id,
                                                             request.status, request.expected_updated_at));
       });
  bind("phase_eleven_update_workspace_file_comment_anchor",
       [](ApplicationState& state, const UpdateWorkspaceFileCommentAnchorRequest& request) {
         return answer_thread(update_file_comment_anchor(state, request.workspace_id, request.thread_id, request.anchor,
                                                         request.anchor_state, request.confidence,
                                                         request.expected_updated_at));
       });
  bind("phase_eleven_delete_workspace_file_comment",
       [](ApplicationState& state, const WorkspaceFileCommentThreadRequest& request) -> CommandOutcome {
         auto deleted =
             delete_file_comment_thread(state, request.workspace_id, request.thread_id, request.expected_updated_at);
         if (!deleted) return ipc::fail(std::move(deleted.error()));
         return ipc::json_text(nlohmann::ordered_json(*deleted));
       });
}

}  // namespace brindlemoor::comments
