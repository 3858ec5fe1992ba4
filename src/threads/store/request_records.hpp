#pragma once
// The request records of the thread list and thread page commands. Keys
// outside a record are refused. Members are in declared order, which is also
// the order of the array form.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

struct ListWorkspaceThreadsRequest {
  std::string tab_id;
  std::string workspace_id;
  bool operator==(const ListWorkspaceThreadsRequest&) const = default;
};
const support::RecordReader<ListWorkspaceThreadsRequest>& record_reader(support::Tag<ListWorkspaceThreadsRequest>);

struct GetWorkspaceThreadRequest {
  std::optional<std::int64_t> before_sequence;
  std::optional<std::int64_t> limit;  // none: 200
  std::string thread_id;
  bool operator==(const GetWorkspaceThreadRequest&) const = default;
};
const support::RecordReader<GetWorkspaceThreadRequest>& record_reader(support::Tag<GetWorkspaceThreadRequest>);

struct CreateWorkspaceThreadRequest {
  agents::AgentKind agent = agents::AgentKind::Codex;
  std::optional<std::string> effort;
  std::optional<std::string> folder_id;
  std::optional<std::string> model;
  ThreadPermissionMode permission_mode = ThreadPermissionMode::standard;  // absent: standard; null is refused
  std::optional<std::vector<std::string>> plugin_ids;
  std::optional<std::string> provider_id;
  std::optional<std::vector<std::string>> skill_ids;
  std::string tab_id;
  std::optional<std::string> title;  // none: "New thread"
  std::string workspace_id;
  bool operator==(const CreateWorkspaceThreadRequest&) const = default;
};
const support::RecordReader<CreateWorkspaceThreadRequest>& record_reader(support::Tag<CreateWorkspaceThreadRequest>);

// How an apply treats the paths the workspace changed differently; the
// integration's strategies 0, 1 and 2.
enum class ThreadConflictStrategy : std::uint8_t { abort, keep_workspace, use_thread };
std::span<const std::string_view> enum_names(support::Tag<ThreadConflictStrategy>);

struct ApplyWorkspaceThreadRequest {
  std::optional<ThreadConflictStrategy> conflict_strategy;  // none: abort
  std::optional<std::vector<std::string>> changed_paths;    // none or empty: every change
  std::string thread_id;
  bool operator==(const ApplyWorkspaceThreadRequest&) const = default;
};
const support::RecordReader<ApplyWorkspaceThreadRequest>& record_reader(support::Tag<ApplyWorkspaceThreadRequest>);

struct UndoWorkspaceThreadApplyRequest {
  std::string applied_checkpoint_id;
  std::optional<std::vector<std::string>> changed_paths;  // when given, exactly the apply's paths
  std::string pre_apply_checkpoint_id;
  std::string thread_id;
  bool operator==(const UndoWorkspaceThreadApplyRequest&) const = default;
};
const support::RecordReader<UndoWorkspaceThreadApplyRequest>& record_reader(
    support::Tag<UndoWorkspaceThreadApplyRequest>);

using WorkspaceThreadIdRequest =
    support::SingleIdRequest<"WorkspaceThreadIdRequest", "threadId", support::UnknownKeys::refuse>;

struct WorkspaceThreadFileRequest {
  std::string relative_path;
  std::string thread_id;
  bool operator==(const WorkspaceThreadFileRequest&) const = default;
};
const support::RecordReader<WorkspaceThreadFileRequest>& record_reader(support::Tag<WorkspaceThreadFileRequest>);

struct WriteWorkspaceThreadFileRequest {
  std::string content;
  std::uint64_t expected_modified_at = 0;
  std::string relative_path;
  std::string thread_id;
  bool operator==(const WriteWorkspaceThreadFileRequest&) const = default;
};
const support::RecordReader<WriteWorkspaceThreadFileRequest>& record_reader(
    support::Tag<WriteWorkspaceThreadFileRequest>);

// Showing a workspace in the file manager and listing its thread folders.
using StrictWorkspaceIdRequest =
    support::SingleIdRequest<"WorkspaceIdRequest", "workspaceId", support::UnknownKeys::refuse>;

using FolderIdRequest = support::SingleIdRequest<"FolderIdRequest", "id", support::UnknownKeys::refuse>;

struct SaveWorkspaceThreadFolderRequest {
  std::optional<std::string> id;
  std::string name;
  std::string workspace_id;
  bool operator==(const SaveWorkspaceThreadFolderRequest&) const = default;
};
const support::RecordReader<SaveWorkspaceThreadFolderRequest>& record_reader(
    support::Tag<SaveWorkspaceThreadFolderRequest>);

struct RenameWorkspaceThreadRequest {
  std::string thread_id;
  std::string title;
  bool operator==(const RenameWorkspaceThreadRequest&) const = default;
};
const support::RecordReader<RenameWorkspaceThreadRequest>& record_reader(support::Tag<RenameWorkspaceThreadRequest>);

struct MoveWorkspaceThreadRequest {
  std::optional<std::string> folder_id;
  std::string thread_id;
  bool operator==(const MoveWorkspaceThreadRequest&) const = default;
};
const support::RecordReader<MoveWorkspaceThreadRequest>& record_reader(support::Tag<MoveWorkspaceThreadRequest>);

}  // namespace brindlemoor::threads
