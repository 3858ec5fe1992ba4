#pragma once
// Named folders of a workspace's threads, one level deep, and the three
// folder commands' bodies. Neither a thread's `folder_id` nor a routine's
// `thread_folder_id` is a foreign key: removing a folder clears them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "threads/store/request_records.hpp"

namespace brindlemoor::threads {

struct ThreadFolder {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::int64_t position = 0;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ThreadFolder&) const = default;
};

// The workspace's folders by position, then by name without ASCII letter case.
storage::StorageResult<std::vector<ThreadFolder>> list_workspace_thread_folders(storage::DatabaseHandle& database,
                                                                                std::string_view workspace_id);

using FolderListResult = std::expected<std::vector<ThreadFolder>, ipc::CommandError>;

// The bodies of the three commands; each answers the workspace's folders.
FolderListResult list_thread_folders(const core::ApplicationState& state, const StrictWorkspaceIdRequest& request);
// Creates (no id) or renames one folder; a new folder goes last.
FolderListResult save_thread_folder(const core::ApplicationState& state,
                                    const SaveWorkspaceThreadFolderRequest& request);
// Releases the folder's threads and routines, then deletes it; the other
// folders keep their positions.
FolderListResult remove_thread_folder(const core::ApplicationState& state, const FolderIdRequest& request);

// `createdAt`, `id`, `name`, `position`, `updatedAt`, `workspaceId` per folder.
nlohmann::ordered_json serialize_thread_folders(const std::vector<ThreadFolder>& folders);

}  // namespace brindlemoor::threads
