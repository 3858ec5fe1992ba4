#pragma once
// Every statement on the workspace_threads table but the snapshot's. The
// thread records and their row table are the threads' own; here each row
// goes in and out as its column values, and reads take the SELECT list of
// the caller's row table. The callers hold the database lock or the
// transaction a statement belongs in, so a thread's event and its row move
// together. A write gives how many rows it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage::workspace_thread_store {

// The statements that select the columns of `select_list`: of the thread
// with an id; of a workspace's unarchived threads, the latest active first;
// the same of one of its tabs.
std::string select_by_id_sql(std::string_view select_list);
std::string select_of_workspace_sql(std::string_view select_list);
std::string select_of_tab_sql(std::string_view select_list);

// A new row, its twenty-two columns in table order as stored.
struct NewThread {
  std::string_view id;
  std::string_view workspace_id;
  std::string_view tab_id;
  std::optional<std::string_view> folder_id;
  std::string_view provider;
  std::string_view title;
  std::optional<std::string_view> model;
  std::optional<std::string_view> provider_id;
  std::optional<std::string_view> effort;
  std::string_view permission_mode;
  std::string_view status;
  bool unread = false;
  std::string_view worktree_path;
  std::string_view branch_name;
  std::string_view base_commit;
  std::optional<std::string_view> provider_session_id;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::string_view> applied_at;
  std::optional<std::string_view> archived_at;
  std::optional<std::string_view> error;
  std::int64_t last_event_sequence = 0;
};
StorageResult<std::int64_t> insert(Connection& connection, const NewThread& thread);

StorageResult<std::int64_t> remove(Connection& connection, std::string_view id);
StorageResult<bool> exists(Connection& connection, std::string_view id);

// The writes below stamp `updated_at` with the database's time unless they
// take one.
StorageResult<std::int64_t> write_status(Connection& connection, std::string_view id, std::string_view status_word);
// Only while the user has not named the thread.
StorageResult<std::int64_t> write_automatic_title(Connection& connection, std::string_view id, std::string_view title);
// Only an unarchived thread; its title is the user's from here on.
StorageResult<std::int64_t> write_custom_title(Connection& connection, std::string_view id, std::string_view title);
// Only an unarchived thread, and only into a folder of its own workspace.
StorageResult<std::int64_t> move_to_folder(Connection& connection, std::string_view id,
                                           const std::optional<std::string>& folder_id);
// Every thread of the folder out of it.
StorageResult<std::int64_t> clear_folder(Connection& connection, std::string_view folder_id);
// Archived at `archived_at`, or now without one.
StorageResult<std::int64_t> mark_archived(Connection& connection, std::string_view id, std::string_view archived_at);
StorageResult<std::int64_t> write_error(Connection& connection, std::string_view id,
                                        const std::optional<std::string>& error);
StorageResult<std::int64_t> write_provider_session_id(Connection& connection, std::string_view id,
                                                      std::string_view session_id);

// These change only an idle, unarchived thread. A mode of none keeps the
// stored one.
StorageResult<std::int64_t> write_settings(Connection& connection, std::string_view id,
                                           const std::optional<std::string>& model,
                                           const std::optional<std::string>& effort,
                                           const std::optional<std::string>& permission_mode);
// Only a thread not applied yet; `applied_at` stamps it too.
StorageResult<std::int64_t> mark_applied(Connection& connection, std::string_view id, std::string_view applied_at,
                                         std::string_view commit);
StorageResult<std::int64_t> write_base_commit(Connection& connection, std::string_view id, std::string_view commit);
// Only an applied thread.
StorageResult<std::int64_t> clear_applied(Connection& connection, std::string_view id);

// After the thread's event `event_id` at `sequence` is stored: the thread's
// last sequence and `updated_at` move to it, and its last activity too when
// the event counts as activity (not the system's, and not only usage, a
// turn's edges or the runtime).
StorageResult<std::int64_t> record_event(Connection& connection, std::string_view id, std::int64_t sequence,
                                         std::string_view event_id, std::string_view occurred_at);

// A start's recovery: every unarchived thread that was at work when the
// program stopped is stopped, with the reason as its error.
StorageResult<std::int64_t> stop_interrupted(Connection& connection, std::string_view now);

}  // namespace brindlemoor::storage::workspace_thread_store
