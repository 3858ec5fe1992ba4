#include "projects/updates/display_order.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "storage/tables/runtime_meta.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/random/uuid.hpp"
#include "workspaces/records/project_store.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/stored_order.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;
using storage::StorageResult;

namespace {

using CurrentIds = StorageResult<std::vector<std::string>> (*)(storage::Connection&);

// Under one hold of the database lock, so that no item comes or goes between
// the check and the write. The current ids are unique, so equal counts and
// every current id listed mean that each is named exactly once.
StorageResult<void> replace_order(storage::DatabaseHandle& handle, CurrentIds current_ids, std::string_view key,
                                  const std::vector<std::string>& order) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto current = current_ids(db->connection());
  if (!current) return std::unexpected(std::move(current.error()));
  const bool same_items = current->size() == order.size() && std::ranges::all_of(*current, [&](const std::string& id) {
                            return std::ranges::find(order, id) != order.end();
                          });
  if (!same_items) return std::unexpected(storage::StorageError::invalid_input());
  return workspaces::write_stored_order(db->connection(), key, order);
}

template <class IsValidId>
std::expected<void, ipc::CommandError> check_entries(const std::vector<std::string>& ids, IsValidId is_valid_id) {
  if (ids.size() > max_ordered_items || !std::ranges::all_of(ids, is_valid_id)) {
    return std::unexpected(workspace_errors::desktop_request_invalid());
  }
  return {};
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> reorder_projects(const core::ApplicationState& state,
                                                                               const ReorderProjectsRequest& request) {
  const auto is_uuid = [](const std::string& id) { return support::parse_uuid(id).has_value(); };
  if (auto checked = check_entries(request.project_ids, is_uuid); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto stored = replace_order(*state.database, workspaces::project_store::ids, storage::meta_keys::project_order,
                                  request.project_ids);
      !stored) {
    return std::unexpected(workspaces::workspace_storage_error(stored.error()));
  }
  return workspaces::load_desktop_snapshot(state, std::nullopt);
}

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> reorder_workspaces(
    const core::ApplicationState& state, const ReorderWorkspacesRequest& request) {
  const auto is_record_id = [](const std::string& id) { return workspaces::is_valid_record_id(id); };
  if (auto checked = check_entries(request.workspace_ids, is_record_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto stored = replace_order(*state.database, storage::workspace_store::visible_ids,
                                  storage::meta_keys::workspace_order, request.workspace_ids);
      !stored) {
    return std::unexpected(workspaces::workspace_storage_error(stored.error()));
  }
  if (request.workspace_ids.empty()) return workspaces::load_desktop_snapshot(state, std::nullopt);
  return workspaces::load_desktop_snapshot(state, request.workspace_ids.front());
}

}  // namespace brindlemoor::projects
