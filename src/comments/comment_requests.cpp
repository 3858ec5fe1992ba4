#include "comments/comment_requests.hpp"

namespace brindlemoor::comments {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

namespace {

// The anchor by its keys only: a list of its values in order is refused.
template <class R>
support::Field<R> anchor_field(CommentAnchor R::*member) {
  support::Field<R> f = field("anchor", member);
  f.read = [member](R& r, const nlohmann::json& v) -> std::expected<void, std::string> {
    if (!v.is_object()) return std::unexpected(support::invalid_type(v, "struct CommentAnchor"));
    return support::detail::read_value(v, r.*member);
  };
  return f;
}

}  // namespace

const RecordReader<ListWorkspaceFileCommentsRequest>& record_reader(Tag<ListWorkspaceFileCommentsRequest>) {
  using R = ListWorkspaceFileCommentsRequest;
  static const RecordReader<R> reader(
      "ListWorkspaceFileCommentsRequest", UnknownKeys::refuse,
      {field("limit", &R::limit), field("relativePath", &R::relative_path), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<CreateWorkspaceFileCommentRequest>& record_reader(Tag<CreateWorkspaceFileCommentRequest>) {
  using R = CreateWorkspaceFileCommentRequest;
  static const RecordReader<R> reader(
      "CreateWorkspaceFileCommentRequest", UnknownKeys::refuse,
      {anchor_field(&R::anchor), field("body", &R::body), field("relativePath", &R::relative_path),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<ReplyWorkspaceFileCommentRequest>& record_reader(Tag<ReplyWorkspaceFileCommentRequest>) {
  using R = ReplyWorkspaceFileCommentRequest;
  static const RecordReader<R> reader("ReplyWorkspaceFileCommentRequest", UnknownKeys::refuse,
                                      {field("body", &R::body), field("expectedUpdatedAt", &R::expected_updated_at),
                                       field("threadId", &R::thread_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<SetWorkspaceFileCommentStatusRequest>& record_reader(Tag<SetWorkspaceFileCommentStatusRequest>) {
  using R = SetWorkspaceFileCommentStatusRequest;
  static const RecordReader<R> reader("SetWorkspaceFileCommentStatusRequest", UnknownKeys::refuse,
                                      {field("expectedUpdatedAt", &R::expected_updated_at), field("status", &R::status),
                                       field("threadId", &R::thread_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<UpdateWorkspaceFileCommentAnchorRequest>& record_reader(
    Tag<UpdateWorkspaceFileCommentAnchorRequest>) {
  using R = UpdateWorkspaceFileCommentAnchorRequest;
  static const RecordReader<R> reader(
      "UpdateWorkspaceFileCommentAnchorRequest", UnknownKeys::refuse,
      {anchor_field(&R::anchor), field("anchorState", &R::anchor_state), field("confidence", &R::confidence),
       field("expectedUpdatedAt", &R::expected_updated_at), field("threadId", &R::thread_id),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<WorkspaceFileCommentThreadRequest>& record_reader(Tag<WorkspaceFileCommentThreadRequest>) {
  using R = WorkspaceFileCommentThreadRequest;
  static const RecordReader<R> reader("WorkspaceFileCommentThreadRequest", UnknownKeys::refuse,
                                      {field("expectedUpdatedAt", &R::expected_updated_at),
                                       field("threadId", &R::thread_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::comments
