#pragma once
// The stored threads: load, list, insert and the single-statement updates.
// Each operation holds the database lock for its one statement only, so the
// thread runtime can call them from its own thread beside the commands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/database.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

// None when no thread has the id; the id is not judged.
storage::StorageResult<std::optional<WorkspaceThread>> load_workspace_thread(storage::DatabaseHandle& database,
                                                                             std::string_view thread_id);

// The workspace's threads that are not archived (only the tab's when given),
// the most recently active first; of equal times the later inserted first.
storage::StorageResult<std::vector<WorkspaceThread>> list_workspace_threads(storage::DatabaseHandle& database,
                                                                            std::string_view workspace_id,
                                                                            std::optional<std::string_view> tab_id);

// The 22 stored columns of a new thread; InvalidInput for an id that is not a UUID.
storage::StorageResult<void> insert_workspace_thread(storage::DatabaseHandle& database, const WorkspaceThread& thread);

// Deletes the row of a thread whose creation could not be completed; false
// when no thread has the id.
storage::StorageResult<bool> delete_workspace_thread(storage::DatabaseHandle& database, std::string_view thread_id);

// Stores a title derived from the user's first message, unless the user has
// named the thread. The title is trimmed again; empty, over 120 characters
// or holding a control character is InvalidInput. False when no row changed.
storage::StorageResult<bool> set_automatic_thread_title(storage::DatabaseHandle& database, std::string_view thread_id,
                                                        std::string_view title);

// The user's own title, which automatic titling leaves alone from then on;
// false when no thread without `archived_at` has the id. The title is stored
// as given.
storage::StorageResult<bool> set_custom_thread_title(storage::DatabaseHandle& database, std::string_view thread_id,
                                                     std::string_view title);

// Files the thread in a folder of its own workspace, or in none; false when
// no thread without `archived_at` has the id or the folder is not one of its
// workspace.
storage::StorageResult<bool> set_workspace_thread_folder(storage::DatabaseHandle& database, std::string_view thread_id,
                                                         const std::optional<std::string>& folder_id);

// Marks the thread archived at `archived_at`, whatever its status and also
// when it was archived before; a missing thread changes nothing.
storage::StorageResult<void> mark_workspace_thread_archived(storage::DatabaseHandle& database,
                                                            std::string_view thread_id, std::string_view archived_at);

// Model and effort as given (none clears them), the permission mode only
// when given, in one immediate transaction and only while the thread is
// neither archived nor busy; false otherwise. The id, model and effort are
// judged again before the database is touched (InvalidInput).
storage::StorageResult<bool> update_workspace_thread_settings(storage::DatabaseHandle& database,
                                                              std::string_view thread_id,
                                                              const std::optional<std::string>& model,
                                                              const std::optional<std::string>& effort,
                                                              std::optional<ThreadPermissionMode> permission_mode);

// Any status, an archived one included; false when no thread has the id.
storage::StorageResult<bool> set_workspace_thread_status(storage::DatabaseHandle& database, std::string_view thread_id,
                                                         ThreadStatus status);

// None clears the error; a present one must be 1 to 1024 bytes (InvalidInput).
storage::StorageResult<bool> set_workspace_thread_error(storage::DatabaseHandle& database, std::string_view thread_id,
                                                        const std::optional<std::string>& error);

// The guarded updates of the applied state and the base commit. They change
// a thread only while it is neither archived nor busy; false otherwise. The
// id must be a UUID and a commit 1 to 128 bytes without white space or
// control characters (InvalidInput, before the database is touched).
storage::StorageResult<bool> mark_workspace_thread_applied(storage::DatabaseHandle& database,
                                                           std::string_view thread_id, std::string_view applied_at,
                                                           std::string_view commit);
storage::StorageResult<bool> set_workspace_thread_base_commit(storage::DatabaseHandle& database,
                                                              std::string_view thread_id, std::string_view commit);
storage::StorageResult<bool> clear_workspace_thread_applied(storage::DatabaseHandle& database,
                                                            std::string_view thread_id);

}  // namespace brindlemoor::threads
