#include "storage/tables/workspace_thread_store.hpp"

#include <utility>

#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage::workspace_thread_store {
namespace {

constexpr std::string_view guard_idle_unarchived =
    " AND archived_at IS NULL AND status NOT IN ('starting', 'running', 'waiting-input', 'archived')";

// An event counts as activity unless the system wrote it or it only marks
// usage, a turn's edges or the runtime.
constexpr std::string_view activity_predicate =
    "COALESCE(role, '') <> 'system' AND kind IN ('user-message', 'assistant-message', 'assistant-delta', "
    "'reasoning', 'plan', 'tool-started', 'tool-progress', 'tool-result', 'file-change', 'approval-requested', "
    "'approval-resolved', 'question-requested', 'question-resolved')";

std::string select_threads(std::string_view select_list, std::string_view rest) {
  std::string sql = "SELECT ";
  sql += select_list;
  sql += rest;
  return sql;
}

std::string guarded(std::string_view sql) { return std::string(sql) + std::string(guard_idle_unarchived); }

}  // namespace

std::string select_by_id_sql(std::string_view select_list) {
  return select_threads(select_list, " FROM workspace_threads WHERE id = ?");
}

// `updated_at` in ORDER BY names the selected last activity, not the stored column.
std::string select_of_workspace_sql(std::string_view select_list) {
  return select_threads(
      select_list,
      " FROM workspace_threads WHERE workspace_id = ? AND archived_at IS NULL ORDER BY updated_at DESC, rowid DESC");
}

std::string select_of_tab_sql(std::string_view select_list) {
  return select_threads(select_list,
                        " FROM workspace_threads WHERE workspace_id = ? AND tab_id = ? AND archived_at IS NULL "
                        "ORDER BY updated_at DESC, rowid DESC");
}

StorageResult<std::int64_t> insert(Connection& connection, const NewThread& thread) {
  return connection.execute(
      "INSERT INTO workspace_threads (id, workspace_id, tab_id, folder_id, provider, title, model, provider_id, "
      "effort, permission_mode, status, unread, worktree_path, branch_name, base_commit, provider_session_id, "
      "created_at, updated_at, applied_at, archived_at, error, last_event_sequence) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      thread.id, thread.workspace_id, thread.tab_id, thread.folder_id, thread.provider, thread.title, thread.model,
      thread.provider_id, thread.effort, thread.permission_mode, thread.status, thread.unread, thread.worktree_path,
      thread.branch_name, thread.base_commit, thread.provider_session_id, thread.created_at, thread.updated_at,
      thread.applied_at, thread.archived_at, thread.error, thread.last_event_sequence);
}

StorageResult<std::int64_t> remove(Connection& connection, std::string_view id) {
  return connection.execute("DELETE FROM workspace_threads WHERE id = ?", id);
}

StorageResult<bool> exists(Connection& connection, std::string_view id) {
  return has_row(connection, "SELECT 1 FROM workspace_threads WHERE id = ?", id);
}

StorageResult<std::int64_t> write_status(Connection& connection, std::string_view id, std::string_view status_word) {
  return connection.execute(
      "UPDATE workspace_threads SET status = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?",
      status_word, id);
}

StorageResult<std::int64_t> write_automatic_title(Connection& connection, std::string_view id, std::string_view title) {
  return connection.execute(
      "UPDATE workspace_threads SET title = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id = ? AND title_is_custom = 0",
      title, id);
}

StorageResult<std::int64_t> write_custom_title(Connection& connection, std::string_view id, std::string_view title) {
  return connection.execute(
      "UPDATE workspace_threads SET title = ?, title_is_custom = 1, "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ? AND archived_at IS NULL",
      title, id);
}

StorageResult<std::int64_t> move_to_folder(Connection& connection, std::string_view id,
                                           const std::optional<std::string>& folder_id) {
  return connection.execute(
      "UPDATE workspace_threads SET folder_id=?, updated_at=strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id=? AND archived_at IS NULL AND (? IS NULL OR EXISTS (SELECT 1 FROM "
      "workspace_thread_folders f WHERE f.id=? AND f.workspace_id=workspace_threads.workspace_id))",
      folder_id, id, folder_id, folder_id);
}

StorageResult<std::int64_t> clear_folder(Connection& connection, std::string_view folder_id) {
  return connection.execute("UPDATE workspace_threads SET folder_id=NULL WHERE folder_id=?", folder_id);
}

StorageResult<std::int64_t> mark_archived(Connection& connection, std::string_view id, std::string_view archived_at) {
  return connection.execute(
      "UPDATE workspace_threads SET archived_at = COALESCE(?, "
      "strftime('%Y-%m-%dT%H:%M:%fZ','now')), status = 'archived', "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?",
      archived_at, id);
}

StorageResult<std::int64_t> write_error(Connection& connection, std::string_view id,
                                        const std::optional<std::string>& error) {
  return connection.execute(
      "UPDATE workspace_threads SET error = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?", error,
      id);
}

StorageResult<std::int64_t> write_provider_session_id(Connection& connection, std::string_view id,
                                                      std::string_view session_id) {
  return connection.execute(
      "UPDATE workspace_threads SET provider_session_id = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id = ?",
      session_id, id);
}

StorageResult<std::int64_t> write_settings(Connection& connection, std::string_view id,
                                           const std::optional<std::string>& model,
                                           const std::optional<std::string>& effort,
                                           const std::optional<std::string>& permission_mode) {
  static const std::string sql = guarded(
      "UPDATE workspace_threads SET model = ?, effort = ?, permission_mode = COALESCE(?, permission_mode), "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?");
  return connection.execute(sql, model, effort, permission_mode, id);
}

StorageResult<std::int64_t> mark_applied(Connection& connection, std::string_view id, std::string_view applied_at,
                                         std::string_view commit) {
  static const std::string sql = guarded(
      "UPDATE workspace_threads SET applied_at = ?, base_commit = ?, updated_at = ? WHERE id = ? "
      "AND applied_at IS NULL");
  return connection.execute(sql, applied_at, commit, applied_at, id);
}

StorageResult<std::int64_t> write_base_commit(Connection& connection, std::string_view id, std::string_view commit) {
  static const std::string sql = guarded(
      "UPDATE workspace_threads SET base_commit = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id = ? AND applied_at IS NULL");
  return connection.execute(sql, commit, id);
}

StorageResult<std::int64_t> clear_applied(Connection& connection, std::string_view id) {
  static const std::string sql = guarded(
      "UPDATE workspace_threads SET applied_at = NULL, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id = ? AND applied_at IS NOT NULL");
  return connection.execute(sql, id);
}

StorageResult<std::int64_t> record_event(Connection& connection, std::string_view id, std::int64_t sequence,
                                         std::string_view event_id, std::string_view occurred_at) {
  static const std::string sql =
      std::string(
          "UPDATE workspace_threads SET last_event_sequence = ?, updated_at = ?, last_activity_at = CASE "
          "WHEN EXISTS (SELECT 1 FROM workspace_thread_events WHERE id = ? AND ") +
      std::string(activity_predicate) +
      ") THEN MAX(COALESCE(last_activity_at, created_at), ?) ELSE last_activity_at END WHERE id = ?";
  return connection.execute(sql, sequence, occurred_at, event_id, occurred_at, id);
}

StorageResult<std::int64_t> stop_interrupted(Connection& connection, std::string_view now) {
  return connection.execute(
      "UPDATE workspace_threads SET status = 'stopped', error = 'The previous desktop session ended while this "
      "thread was running. Send another message to continue.', updated_at = ? WHERE archived_at IS NULL AND status "
      "IN ('starting', 'running', 'waiting-input')",
      now);
}

}  // namespace brindlemoor::storage::workspace_thread_store
