#include "threads/store/thread_store.hpp"

#include <string>

#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/tables/workspace_thread_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_options.hpp"
#include "workspaces/records/record_ids.hpp"

namespace brindlemoor::threads {

using storage::StorageError;
using storage::StorageResult;
namespace thread_rows = storage::workspace_thread_store;

namespace {

// Whether the thread needs the user: it is not archived and either waits for
// input, or holds an approval or question request that no later event of the
// thread has answered (a user message, a completed turn, or the matching
// resolution with the same key). An event's key is its payload's `requestId`
// when present, else its item id, else its own id; a payload that is not
// valid JSON has no `requestId`.
constexpr std::string_view needs_input_column =
    "(archived_at IS NULL AND (status = 'waiting-input' OR EXISTS (SELECT 1 FROM workspace_thread_events r "
    "WHERE r.thread_id = workspace_threads.id AND r.kind IN ('approval-requested', 'question-requested') "
    "AND NOT EXISTS (SELECT 1 FROM workspace_thread_events c WHERE c.thread_id = r.thread_id "
    "AND c.sequence > r.sequence AND (c.kind IN ('user-message', 'turn-completed') OR (c.kind = CASE r.kind "
    "WHEN 'approval-requested' THEN 'approval-resolved' ELSE 'question-resolved' END "
    "AND COALESCE(CASE WHEN json_valid(c.payload_json) THEN json_extract(c.payload_json, '$.requestId') END, "
    "c.item_id, c.id) "
    "= COALESCE(CASE WHEN json_valid(r.payload_json) THEN json_extract(r.payload_json, '$.requestId') END, "
    "r.item_id, r.id)))))))";

// The thread columns in record order, then the computed `needs_input`.
const auto& thread_row() {
  using R = WorkspaceThread;
  using storage::column;
  using storage::word_column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("workspace_id", &R::workspace_id), column("tab_id", &R::tab_id),
      column("folder_id", &R::folder_id), word_column("provider", &R::provider, read_stored_agent_kind),
      column("title", &R::title), column("model", &R::model), column("provider_id", &R::provider_id),
      column("effort", &R::effort), word_column("permission_mode", &R::permission_mode, read_stored_permission_mode),
      word_column("status", &R::status, read_stored_thread_status), column("unread", &R::unread),
      column("worktree_path", &R::worktree_path), column("branch_name", &R::branch_name),
      column("base_commit", &R::base_commit), column("provider_session_id", &R::provider_session_id),
      column("created_at", &R::created_at), column("COALESCE(last_activity_at, created_at) AS updated_at", &R::updated_at),
      column("applied_at", &R::applied_at), column("archived_at", &R::archived_at), column("error", &R::error),
      column("last_event_sequence", &R::last_event_sequence), column(needs_input_column, &R::needs_input));
  return table;
}

StorageResult<WorkspaceThread> map_workspace_thread_row(const storage::Statement& row) {
  return thread_row().decode(row);
}

// Runs one update under the lock; whether it changed a row.
template <class Write, class... Args>
StorageResult<bool> update_one(storage::DatabaseHandle& database, Write write, const Args&... args) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto changed = write(db->connection(), args...);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

bool valid_commit(std::string_view commit) {
  return !commit.empty() && commit.size() <= 128 && !support::contains_white_space(commit) &&
         !workspaces::has_control_character(commit);
}

}  // namespace

StorageResult<std::optional<WorkspaceThread>> load_workspace_thread(storage::DatabaseHandle& database,
                                                                    std::string_view thread_id) {
  static const std::string sql = thread_rows::select_by_id_sql(thread_row().select_list());
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  return storage::select_one(db->connection(), sql, map_workspace_thread_row, thread_id);
}

StorageResult<std::vector<WorkspaceThread>> list_workspace_threads(storage::DatabaseHandle& database,
                                                                   std::string_view workspace_id,
                                                                   std::optional<std::string_view> tab_id) {
  static const std::string workspace_sql = thread_rows::select_of_workspace_sql(thread_row().select_list());
  static const std::string tab_sql = thread_rows::select_of_tab_sql(thread_row().select_list());
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto rows = db->connection().prepare(tab_id ? tab_sql : workspace_sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto bound = tab_id ? rows->bind_all(workspace_id, *tab_id) : rows->bind_all(workspace_id);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return storage::collect_rows(*rows, map_workspace_thread_row);
}

StorageResult<void> insert_workspace_thread(storage::DatabaseHandle& database, const WorkspaceThread& thread) {
  if (!support::parse_uuid(thread.id)) return std::unexpected(StorageError::invalid_input());
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto inserted = thread_rows::insert(db->connection(), {.id = thread.id,
                                                         .workspace_id = thread.workspace_id,
                                                         .tab_id = thread.tab_id,
                                                         .folder_id = thread.folder_id,
                                                         .provider = agents::agent_kind_id(thread.provider),
                                                         .title = thread.title,
                                                         .model = thread.model,
                                                         .provider_id = thread.provider_id,
                                                         .effort = thread.effort,
                                                         .permission_mode =
                                                             thread_permission_mode_text(thread.permission_mode),
                                                         .status = thread_status_text(thread.status),
                                                         .unread = thread.unread,
                                                         .worktree_path = thread.worktree_path,
                                                         .branch_name = thread.branch_name,
                                                         .base_commit = thread.base_commit,
                                                         .provider_session_id = thread.provider_session_id,
                                                         .created_at = thread.created_at,
                                                         .updated_at = thread.updated_at,
                                                         .applied_at = thread.applied_at,
                                                         .archived_at = thread.archived_at,
                                                         .error = thread.error,
                                                         .last_event_sequence = thread.last_event_sequence});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

StorageResult<bool> set_workspace_thread_status(storage::DatabaseHandle& database, std::string_view thread_id,
                                                ThreadStatus status) {
  return update_one(database, thread_rows::write_status, thread_id, thread_status_text(status));
}

StorageResult<bool> delete_workspace_thread(storage::DatabaseHandle& database, std::string_view thread_id) {
  return update_one(database, thread_rows::remove, thread_id);
}

StorageResult<bool> set_automatic_thread_title(storage::DatabaseHandle& database, std::string_view thread_id,
                                               std::string_view title) {
  const auto trimmed = support::trim_white_space(title);
  if (!is_thread_title(trimmed)) return std::unexpected(StorageError::invalid_input());
  return update_one(database, thread_rows::write_automatic_title, thread_id, trimmed);
}

StorageResult<bool> set_custom_thread_title(storage::DatabaseHandle& database, std::string_view thread_id,
                                            std::string_view title) {
  return update_one(database, thread_rows::write_custom_title, thread_id, title);
}

StorageResult<bool> set_workspace_thread_folder(storage::DatabaseHandle& database, std::string_view thread_id,
                                                const std::optional<std::string>& folder_id) {
  return update_one(database, thread_rows::move_to_folder, thread_id, folder_id);
}

StorageResult<void> mark_workspace_thread_archived(storage::DatabaseHandle& database, std::string_view thread_id,
                                                   std::string_view archived_at) {
  auto changed = update_one(database, thread_rows::mark_archived, thread_id, archived_at);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

StorageResult<bool> update_workspace_thread_settings(storage::DatabaseHandle& database, std::string_view thread_id,
                                                     const std::optional<std::string>& model,
                                                     const std::optional<std::string>& effort,
                                                     std::optional<ThreadPermissionMode> permission_mode) {
  if (!support::parse_uuid(thread_id) || (model && !is_thread_model(*model)) ||
      (effort && !is_thread_effort(*effort))) {
    return std::unexpected(StorageError::invalid_input());
  }
  std::optional<std::string> mode;
  if (permission_mode) mode = std::string(thread_permission_mode_text(*permission_mode));
  return storage::with_immediate_transaction(database, [&](storage::Connection& connection) -> StorageResult<bool> {
    auto changed = thread_rows::write_settings(connection, thread_id, model, effort, mode);
    if (!changed) return std::unexpected(std::move(changed.error()));
    return *changed > 0;
  });
}

StorageResult<bool> set_workspace_thread_error(storage::DatabaseHandle& database, std::string_view thread_id,
                                               const std::optional<std::string>& error) {
  if (error && (error->empty() || error->size() > 1024)) return std::unexpected(StorageError::invalid_input());
  return update_one(database, thread_rows::write_error, thread_id, error);
}

StorageResult<bool> mark_workspace_thread_applied(storage::DatabaseHandle& database, std::string_view thread_id,
                                                  std::string_view applied_at, std::string_view commit) {
  if (!support::parse_uuid(thread_id) || !valid_commit(commit)) return std::unexpected(StorageError::invalid_input());
  return update_one(database, thread_rows::mark_applied, thread_id, applied_at, commit);
}

StorageResult<bool> set_workspace_thread_base_commit(storage::DatabaseHandle& database, std::string_view thread_id,
                                                     std::string_view commit) {
  if (!support::parse_uuid(thread_id) || !valid_commit(commit)) return std::unexpected(StorageError::invalid_input());
  return update_one(database, thread_rows::write_base_commit, thread_id, commit);
}

StorageResult<bool> clear_workspace_thread_applied(storage::DatabaseHandle& database, std::string_view thread_id) {
  if (!support::parse_uuid(thread_id)) return std::unexpected(StorageError::invalid_input());
  return update_one(database, thread_rows::clear_applied, thread_id);
}

}  // namespace brindlemoor::threads
