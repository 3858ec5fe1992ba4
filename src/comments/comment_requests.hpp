#pragma once
// The request records of the six file comment commands. Keys outside a record
// are refused, as are an anchor that is not an object of exactly its fourteen
// keys and a limit that is not a whole number. What the texts must hold is
// judged later by the store, so that its checks come in their order.

#include <cstdint>
#include <optional>
#include <string>

#include "comments/comment_records.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::comments {

struct ListWorkspaceFileCommentsRequest {
  std::optional<std::int64_t> limit;  // none: 500
  std::string relative_path;
  std::string workspace_id;
  bool operator==(const ListWorkspaceFileCommentsRequest&) const = default;
};
const support::RecordReader<ListWorkspaceFileCommentsRequest>& record_reader(
    support::Tag<ListWorkspaceFileCommentsRequest>);

struct CreateWorkspaceFileCommentRequest {
  CommentAnchor anchor;
  std::string body;
  std::string relative_path;
  std::string workspace_id;
  bool operator==(const CreateWorkspaceFileCommentRequest&) const = default;
};
const support::RecordReader<CreateWorkspaceFileCommentRequest>& record_reader(
    support::Tag<CreateWorkspaceFileCommentRequest>);

struct ReplyWorkspaceFileCommentRequest {
  std::string body;
  std::string expected_updated_at;
  std::string thread_id;
  std::string workspace_id;
  bool operator==(const ReplyWorkspaceFileCommentRequest&) const = default;
};
const support::RecordReader<ReplyWorkspaceFileCommentRequest>& record_reader(
    support::Tag<ReplyWorkspaceFileCommentRequest>);

struct SetWorkspaceFileCommentStatusRequest {
  std::string expected_updated_at;
  std::string status;
  std::string thread_id;
  std::string workspace_id;
  bool operator==(const SetWorkspaceFileCommentStatusRequest&) const = default;
};
const support::RecordReader<SetWorkspaceFileCommentStatusRequest>& record_reader(
    support::Tag<SetWorkspaceFileCommentStatusRequest>);

struct UpdateWorkspaceFileCommentAnchorRequest {
  CommentAnchor anchor;
  std::string anchor_state;
  std::string confidence;
  std::string expected_updated_at;
  std::string thread_id;
  std::string workspace_id;
  bool operator==(const UpdateWorkspaceFileCommentAnchorRequest&) const = default;
};
const support::RecordReader<UpdateWorkspaceFileCommentAnchorRequest>& record_reader(
    support::Tag<UpdateWorkspaceFileCommentAnchorRequest>);

struct WorkspaceFileCommentThreadRequest {
  std::string expected_updated_at;
  std::string thread_id;
  std::string workspace_id;
  bool operator==(const WorkspaceFileCommentThreadRequest&) const = default;
};
const support::RecordReader<WorkspaceFileCommentThreadRequest>& record_reader(
    support::Tag<WorkspaceFileCommentThreadRequest>);

}  // namespace brindlemoor::comments
