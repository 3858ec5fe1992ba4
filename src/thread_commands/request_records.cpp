#include "thread_commands/request_records.hpp"

namespace brindlemoor::thread_commands {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<SendWorkspaceThreadMessageRequest>& record_reader(Tag<SendWorkspaceThreadMessageRequest>) {
  using R = SendWorkspaceThreadMessageRequest;
  static const RecordReader<R> reader("SendWorkspaceThreadMessageRequest", UnknownKeys::refuse,
                                      {field("message", &R::message), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<ResolveWorkspaceThreadApprovalRequest>& record_reader(Tag<ResolveWorkspaceThreadApprovalRequest>) {
  using R = ResolveWorkspaceThreadApprovalRequest;
  static const RecordReader<R> reader(
      "ResolveWorkspaceThreadApprovalRequest", UnknownKeys::refuse,
      {field("decision", &R::decision), field("requestId", &R::request_id), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<RawUpdateWorkspaceThreadSettingsRequest>& record_reader(
    Tag<RawUpdateWorkspaceThreadSettingsRequest>) {
  using R = RawUpdateWorkspaceThreadSettingsRequest;
  static const RecordReader<R> reader(
      "RawUpdateWorkspaceThreadSettingsRequest", UnknownKeys::refuse,
      {field("threadId", &R::thread_id), support::required_nullable_field("model", &R::model),
       support::required_nullable_field("effort", &R::effort),
       support::trailing_field("permissionMode", &R::permission_mode)});
  return reader;
}

const RecordReader<StartWorkspaceThreadPreviewRequest>& record_reader(Tag<StartWorkspaceThreadPreviewRequest>) {
  using R = StartWorkspaceThreadPreviewRequest;
  static const RecordReader<R> reader("StartWorkspaceThreadPreviewRequest", UnknownKeys::refuse,
                                      {field("changedPaths", &R::changed_paths), field("taskPrompt", &R::task_prompt),
                                       field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<StopWorkspaceThreadPreviewRequest>& record_reader(Tag<StopWorkspaceThreadPreviewRequest>) {
  using R = StopWorkspaceThreadPreviewRequest;
  static const RecordReader<R> reader("StopWorkspaceThreadPreviewRequest", UnknownKeys::refuse,
                                      {field("threadId", &R::thread_id)});
  return reader;
}

}  // namespace brindlemoor::thread_commands
