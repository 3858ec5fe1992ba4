#include "comments/comment_store.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "comments/comment_errors.hpp"
#include "comments/comment_rows.hpp"
#include "comments/comment_text.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::comments {

namespace {

using storage::StorageError;
using storage::StorageResult;

std::unexpected<ipc::CommandError> refuse(ipc::CommandError error) { return std::unexpected(std::move(error)); }

std::unexpected<ipc::CommandError> refuse(const StorageError& error) {
  return std::unexpected(threads::map_thread_storage_error(error));
}

// Inside a write transaction: a storage failure, or the conditional write
// that found another stamp than the expected one.
struct WriteFailure {
  WriteFailure(StorageError error) : storage(std::move(error)) {}  // NOLINT: converts as StorageResult does
  static WriteFailure conflict() {
    WriteFailure failure{StorageError{}};
    failure.conflicted = true;
    return failure;
  }
  StorageError storage;
  bool conflicted = false;
};

using WriteResult = std::expected<FileCommentThread, WriteFailure>;

CommentResult<FileCommentThread> answer_write(WriteResult written) {
  if (written) return std::move(*written);
  if (written.error().conflicted) return refuse(comment_conflict());
  return refuse(written.error().storage);
}

// The thread as just written, read inside the same transaction.
WriteResult reread(storage::Connection& connection, std::string_view thread_id) {
  auto thread = load_file_comment_thread_in_transaction(connection, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));
  if (!*thread) return std::unexpected(StorageError::invalid_input());
  return std::move(**thread);
}

// One conditional UPDATE whose last two parameters are the thread id and the
// expected stamp.
template <class... Args>
CommentResult<FileCommentThread> update_file_comment_thread_row(const core::ApplicationState& state,
                                                                std::string_view sql, std::string_view thread_id,
                                                                const Args&... args) {
  return answer_write(storage::with_immediate_transaction(*state.database, [&](storage::Connection& c) -> WriteResult {
    auto changed = c.execute(sql, args...);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (*changed == 0) return std::unexpected(WriteFailure::conflict());
    return reread(c, thread_id);
  }));
}

// Invalid input unless the ids are UUIDs.
StorageResult<void> check_uuids(std::initializer_list<std::string_view> ids) {
  for (const auto id : ids) {
    if (!support::parse_uuid(id)) return std::unexpected(StorageError::invalid_input());
  }
  return {};
}

// What the write's stamp becomes once `expected` and now are checked.
StorageResult<std::string> next_stamp(std::string_view expected) {
  const std::string now = support::now_rfc3339();
  if (auto valid = validate_comment_id(expected); !valid) return std::unexpected(valid.error());
  if (auto valid = validate_comment_id(now); !valid) return std::unexpected(valid.error());
  return next_comment_timestamp(expected, now);
}

// The revision read again just before the insert: the file may have been
// saved since the command compared it. Every failure but the database's own
// is invalid input.
StorageResult<void> check_comment_file_revision(const core::ApplicationState& state, std::string_view workspace_id,
                                                std::string_view relative_path, std::string_view base_revision) {
  auto record = workspaces::load_workspace_record(*state.database, workspace_id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record || !(*record)->is_visible) return std::unexpected(StorageError::invalid_input());
  auto revision = read_comment_target_file((*record)->path, relative_path);
  if (!revision || *revision != base_revision) return std::unexpected(StorageError::invalid_input());
  return {};
}

}  // namespace

CommentResult<workspaces::WorkspaceSummary> load_comment_workspace(const core::ApplicationState& state,
                                                                   std::string_view workspace_id) {
  auto record = workspaces::load_workspace_record(*state.database, workspace_id);
  if (!record) return refuse(record.error());
  if (!*record || !(*record)->is_visible) return refuse(errors::invalid_state());
  auto summary = workspaces::workspace_summary_from_record(**record);
  if (!summary) return refuse(errors::invalid_state());
  return std::move(*summary);
}

CommentResult<std::string> read_comment_target_file(const std::string& workspace_folder,
                                                    std::string_view relative_path) {
  auto root = files::resolve_workspace_root(std::filesystem::path(workspace_folder));
  if (!root) return refuse(errors::file_failed());
  auto file = files::read_workspace_file(*root, relative_path);
  if (!file) return refuse(errors::file_failed());
  return std::move(file->revision);
}

StorageResult<std::string> next_comment_timestamp(std::string_view expected, std::string_view now) {
  const auto expected_time = support::parse_rfc3339(expected);
  const auto now_time = support::parse_rfc3339(now);
  if (!expected_time || !now_time) return std::unexpected(StorageError::invalid_input());
  return support::rfc3339_utc_millis(std::max(*now_time, *expected_time + std::chrono::milliseconds(1)));
}

CommentResult<FileCommentThread> load_file_comment_thread(const core::ApplicationState& state,
                                                          std::string_view workspace_id, std::string_view thread_id) {
  auto workspace = load_comment_workspace(state, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  if (!support::parse_uuid(thread_id)) return refuse(errors::invalid_argument());
  auto db = storage::lock_database(*state.database);
  if (!db) return refuse(db.error());
  auto thread = load_file_comment_thread_in_transaction(db->connection(), thread_id);
  if (!thread) return refuse(thread.error());
  if (!*thread) return refuse(errors::not_found());
  if ((*thread)->workspace_id != workspace->id) return refuse(errors::invalid_state());
  return std::move(**thread);
}

CommentResult<FileCommentThread> create_file_comment_thread(const core::ApplicationState& state,
                                                            std::string_view workspace_id,
                                                            std::string_view relative_path, const CommentAnchor& anchor,
                                                            std::string_view body) {
  auto workspace = load_comment_workspace(state, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  auto path = validate_comment_relative_path(relative_path);
  auto anchor_path = validate_comment_relative_path(anchor.relative_path);
  if (!path || !anchor_path || *path != *anchor_path) return refuse(errors::invalid_argument());
  auto revision = read_comment_target_file(workspace->path, *path);
  if (!revision) return std::unexpected(std::move(revision.error()));
  if (*revision != anchor.base_revision) return refuse(errors::editor_context_stale());

  const std::string thread_id = support::new_uuid_text();
  const std::string message_id = support::new_uuid_text();
  const std::string now = support::now_rfc3339();
  if (auto ids = check_uuids({thread_id, message_id}); !ids) return refuse(ids.error());
  if (auto id = validate_comment_identifier(workspace_id); !id) return refuse(id.error());
  if (auto valid = validate_comment_anchor(anchor); !valid) return refuse(valid.error());
  auto normalized_body = normalize_comment_body(body);
  if (!normalized_body) return refuse(normalized_body.error());
  if (auto valid = validate_comment_id(now); !valid) return refuse(valid.error());
  auto anchor_json = serialize_comment_anchor_json(anchor);
  if (!anchor_json) return refuse(anchor_json.error());
  if (auto current = check_comment_file_revision(state, workspace_id, *path, anchor.base_revision); !current) {
    return refuse(current.error());
  }

  return answer_write(storage::with_immediate_transaction(*state.database, [&](storage::Connection& c) -> WriteResult {
    auto visible = workspaces::visible_workspace_exists(c, workspace_id);
    if (!visible) return std::unexpected(std::move(visible.error()));
    if (!*visible) return std::unexpected(StorageError::invalid_input());
    auto thread = c.execute(
        "INSERT INTO workspace_file_comment_threads (id, workspace_id, relative_path, status, anchor_state, "
        "confidence, anchor_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        thread_id, workspace_id, *path, comment_word(CommentStatus::open), comment_word(CommentAnchorState::active),
        comment_word(CommentConfidence::exact), *anchor_json, now, now);
    if (!thread) return std::unexpected(std::move(thread.error()));
    auto message = c.execute(
        "INSERT INTO workspace_file_comment_messages (id, thread_id, sequence, author, body, created_at) "
        "VALUES (?, ?, 0, ?, ?, ?)",
        message_id, thread_id, comment_word(CommentAuthor::user), *normalized_body, now);
    if (!message) return std::unexpected(std::move(message.error()));
    return reread(c, thread_id);
  }));
}

CommentResult<FileCommentThread> reply_file_comment_thread(const core::ApplicationState& state,
                                                           std::string_view workspace_id, std::string_view thread_id,
                                                           std::string_view body,
                                                           std::string_view expected_updated_at) {
  if (auto guard = load_file_comment_thread(state, workspace_id, thread_id); !guard) {
    return std::unexpected(std::move(guard.error()));
  }
  const std::string message_id = support::new_uuid_text();
  if (auto ids = check_uuids({thread_id, message_id}); !ids) return refuse(ids.error());
  auto normalized_body = normalize_comment_body(body);
  if (!normalized_body) return refuse(normalized_body.error());
  auto stamp = next_stamp(expected_updated_at);
  if (!stamp) return refuse(stamp.error());

  return answer_write(storage::with_immediate_transaction(*state.database, [&](storage::Connection& c) -> WriteResult {
    auto changed = c.execute("UPDATE workspace_file_comment_threads SET updated_at = ? WHERE id = ? AND updated_at = ?",
                             *stamp, thread_id, expected_updated_at);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (*changed == 0) return std::unexpected(WriteFailure::conflict());
    auto sequence = storage::select_one(
        c, "SELECT COALESCE(MAX(sequence), -1) + 1 FROM workspace_file_comment_messages WHERE thread_id = ?",
        [](const storage::Statement& row) { return row.int64(0); }, thread_id);
    if (!sequence) return std::unexpected(std::move(sequence.error()));
    if (!*sequence || **sequence >= max_thread_messages) return std::unexpected(StorageError::invalid_input());
    auto message = c.execute(
        "INSERT INTO workspace_file_comment_messages (id, thread_id, sequence, author, body, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        message_id, thread_id, **sequence, comment_word(CommentAuthor::user), *normalized_body, *stamp);
    if (!message) return std::unexpected(std::move(message.error()));
    return reread(c, thread_id);
  }));
}

CommentResult<FileCommentThread> set_file_comment_thread_status(const core::ApplicationState& state,
                                                                std::string_view workspace_id,
                                                                std::string_view thread_id, std::string_view status,
                                                                std::string_view expected_updated_at) {
  if (auto guard = load_file_comment_thread(state, workspace_id, thread_id); !guard) {
    return std::unexpected(std::move(guard.error()));
  }
  if (auto ids = check_uuids({thread_id}); !ids) return refuse(ids.error());
  auto parsed = parse_comment_status(status);
  if (!parsed) return refuse(parsed.error());
  auto stamp = next_stamp(expected_updated_at);
  if (!stamp) return refuse(stamp.error());
  return update_file_comment_thread_row(
      state, "UPDATE workspace_file_comment_threads SET status = ?, updated_at = ? WHERE id = ? AND updated_at = ?",
      thread_id, comment_word(*parsed), *stamp, thread_id, expected_updated_at);
}

CommentResult<FileCommentThread> update_file_comment_anchor(const core::ApplicationState& state,
                                                            std::string_view workspace_id, std::string_view thread_id,
                                                            const CommentAnchor& anchor, std::string_view anchor_state,
                                                            std::string_view confidence,
                                                            std::string_view expected_updated_at) {
  auto stored = load_file_comment_thread(state, workspace_id, thread_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // A thread stays on its file: an anchor naming another one is refused even
  // where that file exists.
  auto anchor_path = validate_comment_relative_path(anchor.relative_path);
  if (!anchor_path || *anchor_path != stored->relative_path) return refuse(errors::invalid_argument());
  auto workspace = load_comment_workspace(state, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  auto revision = read_comment_target_file(workspace->path, stored->relative_path);
  if (!revision) return std::unexpected(std::move(revision.error()));
  if (*revision != anchor.base_revision) return refuse(errors::editor_context_stale());

  if (auto ids = check_uuids({thread_id}); !ids) return refuse(ids.error());
  auto state_word = parse_comment_anchor_state(anchor_state);
  auto confidence_word = parse_comment_anchor_confidence(confidence);
  if (!state_word || !confidence_word) return refuse(errors::invalid_argument());
  auto stamp = next_stamp(expected_updated_at);
  if (!stamp) return refuse(stamp.error());
  auto anchor_json = serialize_comment_anchor_json(anchor);
  if (!anchor_json) return refuse(anchor_json.error());
  return update_file_comment_thread_row(state,
                                        "UPDATE workspace_file_comment_threads SET anchor_state = ?, confidence = ?, "
                                        "anchor_json = ?, updated_at = ? WHERE id = ? AND updated_at = ?",
                                        thread_id, comment_word(*state_word), comment_word(*confidence_word),
                                        *anchor_json, *stamp, thread_id, expected_updated_at);
}

CommentResult<bool> delete_file_comment_thread(const core::ApplicationState& state, std::string_view workspace_id,
                                               std::string_view thread_id, std::string_view expected_updated_at) {
  if (auto guard = load_file_comment_thread(state, workspace_id, thread_id); !guard) {
    return std::unexpected(std::move(guard.error()));
  }
  if (auto ids = check_uuids({thread_id}); !ids) return refuse(ids.error());
  if (auto valid = validate_comment_id(expected_updated_at); !valid) return refuse(valid.error());
  auto db = storage::lock_database(*state.database);
  if (!db) return refuse(db.error());
  // One statement, no transaction: the messages go with the thread by the cascade.
  auto deleted = db->connection().execute("DELETE FROM workspace_file_comment_threads WHERE id = ? AND updated_at = ?",
                                          thread_id, expected_updated_at);
  if (!deleted) return refuse(deleted.error());
  if (*deleted == 0) return refuse(comment_conflict());
  return true;
}

}  // namespace brindlemoor::comments
