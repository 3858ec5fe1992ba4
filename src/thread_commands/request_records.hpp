#pragma once
// The request records of the commands that talk to a thread's runtime. Keys
// outside a record are refused; members are in the order of the array form.

#include <optional>
#include <string>
#include <vector>

#include "support/json/json_reader.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::thread_commands {

struct SendWorkspaceThreadMessageRequest {
  std::string message;
  std::string thread_id;
  bool operator==(const SendWorkspaceThreadMessageRequest&) const = default;
};
const support::RecordReader<SendWorkspaceThreadMessageRequest>& record_reader(
    support::Tag<SendWorkspaceThreadMessageRequest>);

struct ResolveWorkspaceThreadApprovalRequest {
  std::string decision;
  std::string request_id;
  std::string thread_id;
  bool operator==(const ResolveWorkspaceThreadApprovalRequest&) const = default;
};
const support::RecordReader<ResolveWorkspaceThreadApprovalRequest>& record_reader(
    support::Tag<ResolveWorkspaceThreadApprovalRequest>);

// `model` and `effort` must both be sent: null clears them. An absent or
// null permission mode keeps the stored one.
struct RawUpdateWorkspaceThreadSettingsRequest {
  std::string thread_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<threads::ThreadPermissionMode> permission_mode;
  bool operator==(const RawUpdateWorkspaceThreadSettingsRequest&) const = default;
};
const support::RecordReader<RawUpdateWorkspaceThreadSettingsRequest>& record_reader(
    support::Tag<RawUpdateWorkspaceThreadSettingsRequest>);

struct StartWorkspaceThreadPreviewRequest {
  std::vector<std::string> changed_paths;
  std::string task_prompt;
  std::string thread_id;
  bool operator==(const StartWorkspaceThreadPreviewRequest&) const = default;
};
const support::RecordReader<StartWorkspaceThreadPreviewRequest>& record_reader(
    support::Tag<StartWorkspaceThreadPreviewRequest>);

struct StopWorkspaceThreadPreviewRequest {
  std::string thread_id;
  bool operator==(const StopWorkspaceThreadPreviewRequest&) const = default;
};
const support::RecordReader<StopWorkspaceThreadPreviewRequest>& record_reader(
    support::Tag<StopWorkspaceThreadPreviewRequest>);

}  // namespace brindlemoor::thread_commands
