#include "threads/store/thread_folders.hpp"

#include "support/text/ascii_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "capabilities/store/routine_store.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/tables/workspace_thread_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_workspace.hpp"
#include "workspaces/records/record_ids.hpp"

namespace brindlemoor::threads {

using storage::StorageResult;

namespace {

constexpr std::size_t longest_name = 80;

const auto& folder_row() {
  using R = ThreadFolder;
  using storage::column;
  static const auto table = storage::row_table<R>(column("id", &R::id), column("workspace_id", &R::workspace_id),
                                                  column("name", &R::name), column("position", &R::position),
                                                  column("created_at", &R::created_at),
                                                  column("updated_at", &R::updated_at));
  return table;
}

StorageResult<ThreadFolder> map_folder_row(const storage::Statement& row) { return folder_row().decode(row); }

FolderListResult answer_folders(const core::ApplicationState& state, std::string_view workspace_id) {
  auto folders = list_workspace_thread_folders(*state.database, workspace_id);
  if (!folders) return std::unexpected(map_thread_storage_error(folders.error()));
  return std::move(*folders);
}

// The folder's workspace when it existed (and is now gone), none otherwise.
StorageResult<std::optional<std::string>> delete_folder(storage::DatabaseHandle& database, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  return storage::deferred_transaction(
      db->connection(), [&](storage::Connection& connection) -> StorageResult<std::optional<std::string>> {
        auto row = connection.prepare("SELECT workspace_id FROM workspace_thread_folders WHERE id=?");
        if (!row) return std::unexpected(std::move(row.error()));
        if (auto bound = row->bind_all(id); !bound) return std::unexpected(std::move(bound.error()));
        auto more = row->step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return std::optional<std::string>();
        auto workspace_id = row->text(0);
        if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
        if (auto cleared = storage::workspace_thread_store::clear_folder(connection, id); !cleared) {
          return std::unexpected(std::move(cleared.error()));
        }
        if (auto forgot = capabilities::forget_thread_folder(connection, id); !forgot) {
          return std::unexpected(std::move(forgot.error()));
        }
        if (auto done = connection.execute("DELETE FROM workspace_thread_folders WHERE id=?", id); !done) {
          return std::unexpected(std::move(done.error()));
        }
        return std::optional<std::string>(std::move(*workspace_id));
      });
}

}  // namespace

StorageResult<std::vector<ThreadFolder>> list_workspace_thread_folders(storage::DatabaseHandle& database,
                                                                       std::string_view workspace_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  static const std::string sql = fmt::format(
      "SELECT {} FROM workspace_thread_folders WHERE workspace_id=? ORDER BY position, name COLLATE NOCASE",
      folder_row().select_list());
  auto rows = db->connection().prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(workspace_id); !bound) return std::unexpected(std::move(bound.error()));
  return storage::collect_rows(*rows, map_folder_row);
}

FolderListResult list_thread_folders(const core::ApplicationState& state, const StrictWorkspaceIdRequest& request) {
  if (auto workspace = load_thread_workspace(state, request.id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  return answer_folders(state, request.id);
}

FolderListResult save_thread_folder(const core::ApplicationState& state,
                                    const SaveWorkspaceThreadFolderRequest& request) {
  if (auto workspace = load_thread_workspace(state, request.workspace_id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  const std::string_view name = support::trim_white_space(request.name);
  if (name.empty() || name.size() > longest_name || workspaces::has_control_character(name)) {
    return std::unexpected(errors::invalid_argument());
  }
  auto folders = list_workspace_thread_folders(*state.database, request.workspace_id);
  if (!folders) return std::unexpected(map_thread_storage_error(folders.error()));

  const ThreadFolder* renamed = nullptr;
  if (request.id) {
    auto it = std::ranges::find(*folders, *request.id, &ThreadFolder::id);
    if (it == folders->end()) return std::unexpected(errors::invalid_argument());
    renamed = &*it;
  } else if (std::ranges::any_of(*folders, [&](const ThreadFolder& folder) {
               return support::equals_ascii_case_insensitive(folder.name, name);
             })) {
    // A rename is left to the table's uniqueness rule, which also lets a
    // folder take its own name in other letter case.
    return std::unexpected(errors::invalid_argument());
  }
  const std::string id = request.id ? *request.id : support::new_uuid_text();
  if (!support::parse_uuid(id)) return std::unexpected(errors::invalid_argument());

  const std::string now = support::now_rfc3339();
  const std::string created_at = renamed != nullptr ? renamed->created_at : now;
  const std::int64_t position = renamed != nullptr ? renamed->position : static_cast<std::int64_t>(folders->size());
  {
    auto db = storage::lock_database(*state.database);
    if (!db) return std::unexpected(map_thread_storage_error(db.error()));
    auto saved = db->connection().execute(
        "INSERT INTO workspace_thread_folders (id, workspace_id, name, position, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name=excluded.name, position=excluded.position, "
        "updated_at=excluded.updated_at",
        id, request.workspace_id, name, position, created_at, now);
    if (!saved) return std::unexpected(map_thread_storage_error(saved.error()));
  }
  return answer_folders(state, request.workspace_id);
}

FolderListResult remove_thread_folder(const core::ApplicationState& state, const FolderIdRequest& request) {
  if (!support::parse_uuid(request.id)) return std::unexpected(errors::invalid_argument());
  auto workspace_id = delete_folder(*state.database, request.id);
  if (!workspace_id) return std::unexpected(map_thread_storage_error(workspace_id.error()));
  if (!*workspace_id) return std::unexpected(errors::invalid_argument());
  return answer_folders(state, **workspace_id);
}

nlohmann::ordered_json serialize_thread_folders(const std::vector<ThreadFolder>& folders) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& folder : folders) {
    out.push_back({{"createdAt", folder.created_at},
                   {"id", folder.id},
                   {"name", folder.name},
                   {"position", folder.position},
                   {"updatedAt", folder.updated_at},
                   {"workspaceId", folder.workspace_id}});
  }
  return out;
}

}  // namespace brindlemoor::threads
