#pragma once
// An editor action on a thread: a selection of a saved workspace file with
// the user's prompt, sent to a thread of the same workspace as one message.
// The file must still be what the editor showed and must be in the thread's
// starting snapshot; "ask", "plan" and "review" run the turn read-only and so
// need an agent with a native read-only mode.

#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "comments/editor_context_request.hpp"
#include "core/application_state.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "ipc/command_error.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_commands {

// The answer: the request's own values with the policy the turn runs under
// and the path as the file reader reports it.
std::expected<nlohmann::ordered_json, ipc::CommandError> send_workspace_thread_editor_context(
    const core::ApplicationState& state, thread_runtime::ThreadServices& services,
    const comments::EditorContextRequest& request);

// True when a selection is given and breaks the rules: every line and column
// 1 to 1,000,000, the start not after the end.
bool validate_editor_selection(const std::optional<comments::EditorSelection>& selection);

// NOT_FOUND when the thread belongs to another workspace than the request
// names; EDITOR_CONTEXT_STALE when the file read is not byte for byte the
// revision, and to the millisecond the modification time, the editor loaded.
std::expected<void, ipc::CommandError> check_editor_context_fresh(const comments::EditorContextRequest& request,
                                                                  std::string_view thread_workspace_id,
                                                                  const files::FileContentResponse& file);

// THREAD_FILE_MISSING unless the path names a regular file in the thread's
// worktree, which holds the workspace as it was when the thread started.
std::expected<void, ipc::CommandError> check_file_in_thread_snapshot(std::string_view worktree_path,
                                                                     std::string_view relative_path);

}  // namespace brindlemoor::thread_commands
