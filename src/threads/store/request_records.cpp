#include "threads/store/request_records.hpp"

namespace brindlemoor::threads {

using support::defaulted_field;
using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ListWorkspaceThreadsRequest>& record_reader(Tag<ListWorkspaceThreadsRequest>) {
  using R = ListWorkspaceThreadsRequest;
  static const RecordReader<R> reader("ListWorkspaceThreadsRequest", UnknownKeys::refuse,
                                      {field("tabId", &R::tab_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<GetWorkspaceThreadRequest>& record_reader(Tag<GetWorkspaceThreadRequest>) {
  using R = GetWorkspaceThreadRequest;
  static const RecordReader<R> reader(
      "GetWorkspaceThreadRequest", UnknownKeys::refuse,
      {field("beforeSequence", &R::before_sequence), field("limit", &R::limit), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<CreateWorkspaceThreadRequest>& record_reader(Tag<CreateWorkspaceThreadRequest>) {
  using R = CreateWorkspaceThreadRequest;
  static const RecordReader<R> reader(
      "CreateWorkspaceThreadRequest", UnknownKeys::refuse,
      {field("agent", &R::agent), field("effort", &R::effort), field("folderId", &R::folder_id),
       field("model", &R::model), defaulted_field("permissionMode", &R::permission_mode, ThreadPermissionMode::standard),
       field("pluginIds", &R::plugin_ids),
       field("providerId", &R::provider_id), field("skillIds", &R::skill_ids), field("tabId", &R::tab_id),
       field("title", &R::title), field("workspaceId", &R::workspace_id)});
  return reader;
}

std::span<const std::string_view> enum_names(Tag<ThreadConflictStrategy>) {
  static constexpr std::string_view names[] = {"abort", "keep-workspace", "use-thread"};
  return names;
}

const RecordReader<ApplyWorkspaceThreadRequest>& record_reader(Tag<ApplyWorkspaceThreadRequest>) {
  using R = ApplyWorkspaceThreadRequest;
  static const RecordReader<R> reader("ApplyWorkspaceThreadRequest", UnknownKeys::refuse,
                                      {field("conflictStrategy", &R::conflict_strategy),
                                       field("changedPaths", &R::changed_paths), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<UndoWorkspaceThreadApplyRequest>& record_reader(Tag<UndoWorkspaceThreadApplyRequest>) {
  using R = UndoWorkspaceThreadApplyRequest;
  static const RecordReader<R> reader(
      "UndoWorkspaceThreadApplyRequest", UnknownKeys::refuse,
      {field("appliedCheckpointId", &R::applied_checkpoint_id), field("changedPaths", &R::changed_paths),
       field("preApplyCheckpointId", &R::pre_apply_checkpoint_id), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<WorkspaceThreadFileRequest>& record_reader(Tag<WorkspaceThreadFileRequest>) {
  using R = WorkspaceThreadFileRequest;
  static const RecordReader<R> reader("WorkspaceThreadFileRequest", UnknownKeys::refuse,
                                      {field("relativePath", &R::relative_path), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<WriteWorkspaceThreadFileRequest>& record_reader(Tag<WriteWorkspaceThreadFileRequest>) {
  using R = WriteWorkspaceThreadFileRequest;
  static const RecordReader<R> reader(
      "WriteWorkspaceThreadFileRequest", UnknownKeys::refuse,
      {field("content", &R::content), field("expectedModifiedAt", &R::expected_modified_at),
       field("relativePath", &R::relative_path), field("threadId", &R::thread_id)});
  return reader;
}

const RecordReader<SaveWorkspaceThreadFolderRequest>& record_reader(Tag<SaveWorkspaceThreadFolderRequest>) {
  using R = SaveWorkspaceThreadFolderRequest;
  static const RecordReader<R> reader(
      "SaveWorkspaceThreadFolderRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<RenameWorkspaceThreadRequest>& record_reader(Tag<RenameWorkspaceThreadRequest>) {
  using R = RenameWorkspaceThreadRequest;
  static const RecordReader<R> reader("RenameWorkspaceThreadRequest", UnknownKeys::refuse,
                                      {field("threadId", &R::thread_id), field("title", &R::title)});
  return reader;
}

const RecordReader<MoveWorkspaceThreadRequest>& record_reader(Tag<MoveWorkspaceThreadRequest>) {
  using R = MoveWorkspaceThreadRequest;
  static const RecordReader<R> reader("MoveWorkspaceThreadRequest", UnknownKeys::refuse,
                                      {field("folderId", &R::folder_id), field("threadId", &R::thread_id)});
  return reader;
}
}  // namespace brindlemoor::threads
