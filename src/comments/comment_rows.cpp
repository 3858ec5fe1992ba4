#include "comments/comment_rows.hpp"

#include <fmt/format.h>

#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"

namespace brindlemoor::comments {

namespace {

using storage::column;
using storage::StorageResult;

const auto& thread_row() {
  using R = StoredCommentThread;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("workspace_id", &R::workspace_id), column("relative_path", &R::relative_path),
      column("status", &R::status), column("anchor_state", &R::anchor_state), column("confidence", &R::confidence),
      column("anchor_json", &R::anchor_json), column("created_at", &R::created_at),
      column("updated_at", &R::updated_at));
  return table;
}

const auto& message_row() {
  using R = StoredCommentMessage;
  static const auto table = storage::row_table<R>(column("id", &R::id), column("thread_id", &R::thread_id),
                                                  column("sequence", &R::sequence), column("author", &R::author),
                                                  column("body", &R::body), column("created_at", &R::created_at));
  return table;
}

StorageResult<FileCommentThread> read_thread(const storage::Statement& row) {
  auto stored = thread_row().decode(row);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return comment_thread_from_row(*stored);
}

StorageResult<FileCommentMessage> read_message(const storage::Statement& row) {
  auto stored = message_row().decode(row);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return comment_message_from_row(*stored);
}

StorageResult<void> attach_messages(storage::Connection& connection, FileCommentThread& thread) {
  auto messages = load_file_comment_messages(connection, thread.id);
  if (!messages) return std::unexpected(std::move(messages.error()));
  thread.messages = std::move(*messages);
  return {};
}

}  // namespace

StorageResult<std::optional<FileCommentThread>> load_file_comment_thread_in_transaction(storage::Connection& connection,
                                                                                        std::string_view thread_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM workspace_file_comment_threads WHERE id = ?", thread_row().select_list());
  auto thread = storage::select_one(connection, sql, read_thread, thread_id);
  if (!thread || !*thread) return thread;
  if (auto attached = attach_messages(connection, **thread); !attached) return std::unexpected(attached.error());
  return thread;
}

StorageResult<std::vector<FileCommentMessage>> load_file_comment_messages(storage::Connection& connection,
                                                                          std::string_view thread_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM workspace_file_comment_messages WHERE thread_id = ? ORDER BY sequence ASC LIMIT 500",
                  message_row().select_list());
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(thread_id); !bound) return std::unexpected(std::move(bound.error()));
  return storage::collect_rows(*rows, read_message);
}

StorageResult<std::vector<FileCommentThread>> load_file_comment_threads(storage::Connection& connection,
                                                                        std::string_view workspace_id,
                                                                        std::string_view relative_path,
                                                                        std::int64_t limit) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM workspace_file_comment_threads WHERE workspace_id = ? AND relative_path = ? "
      "ORDER BY updated_at DESC, rowid DESC LIMIT ?",
      thread_row().select_list());
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(workspace_id, relative_path, limit); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto threads = storage::collect_rows(*rows, read_thread);
  if (!threads) return threads;
  for (auto& thread : *threads) {
    if (auto attached = attach_messages(connection, thread); !attached) return std::unexpected(attached.error());
  }
  return threads;
}

}  // namespace brindlemoor::comments
