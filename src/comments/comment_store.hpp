#pragma once
// Comment threads on workspace files, kept in the application database with
// optimistic concurrency: every write names the `updatedAt` its caller last
// saw and changes the row only while it is still the stored one, so two
// editors cannot overwrite each other. Each write is one immediate
// transaction that also re-reads what it wrote; the delete is one
// conditional statement. Files are read only to compare their revision with
// the anchor's, through the workspace file rules (contained in the workspace
// folder, regular files only).

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "comments/comment_records.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::comments {

template <class T>
using CommentResult = std::expected<T, ipc::CommandError>;

// A visible workspace whose summary builds; anything else is INVALID_STATE.
CommentResult<workspaces::WorkspaceSummary> load_comment_workspace(const core::ApplicationState& state,
                                                                   std::string_view workspace_id);

// The file's current revision; THREAD_FILE_FAILED when the folder or the file
// cannot be read (missing, not a regular file, too large, outside the folder).
CommentResult<std::string> read_comment_target_file(const std::string& workspace_folder,
                                                    std::string_view relative_path);

// The later of `now` and one millisecond after `expected`, as a UTC stamp
// with milliseconds; a text that is no RFC 3339 time is invalid input.
storage::StorageResult<std::string> next_comment_timestamp(std::string_view expected, std::string_view now);

// The thread with its messages: INVALID_ARGUMENT for an id that is no UUID,
// NOT_FOUND without a row, INVALID_STATE when it belongs to another workspace.
CommentResult<FileCommentThread> load_file_comment_thread(const core::ApplicationState& state,
                                                          std::string_view workspace_id, std::string_view thread_id);

// A new open thread with one user message, against the file revision its
// anchor was taken on (else EDITOR_CONTEXT_STALE).
CommentResult<FileCommentThread> create_file_comment_thread(const core::ApplicationState& state,
                                                            std::string_view workspace_id,
                                                            std::string_view relative_path, const CommentAnchor& anchor,
                                                            std::string_view body);

// Appends a user message; the 501st is refused.
CommentResult<FileCommentThread> reply_file_comment_thread(const core::ApplicationState& state,
                                                           std::string_view workspace_id, std::string_view thread_id,
                                                           std::string_view body, std::string_view expected_updated_at);

CommentResult<FileCommentThread> set_file_comment_thread_status(const core::ApplicationState& state,
                                                                std::string_view workspace_id,
                                                                std::string_view thread_id, std::string_view status,
                                                                std::string_view expected_updated_at);

// Replaces the anchor, its state and confidence; the anchor must name the
// thread's own file at its current revision.
CommentResult<FileCommentThread> update_file_comment_anchor(const core::ApplicationState& state,
                                                            std::string_view workspace_id, std::string_view thread_id,
                                                            const CommentAnchor& anchor, std::string_view anchor_state,
                                                            std::string_view confidence,
                                                            std::string_view expected_updated_at);

// Removes the thread and, with it, its messages.
CommentResult<bool> delete_file_comment_thread(const core::ApplicationState& state, std::string_view workspace_id,
                                               std::string_view thread_id, std::string_view expected_updated_at);

}  // namespace brindlemoor::comments
