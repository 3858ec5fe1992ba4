#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/json/json_text.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using storage::StorageResult;

namespace {

// The JSON columns of the workspaces, kept parsed while their text is
// unchanged: every snapshot reads every listed workspace, and the
// strict reading of their texts was the larger part of its cost. Bounded:
// past the limit the oldest answers are simply forgotten all at once.
class ParsedColumns {
 public:
  std::optional<json> parse(int column, std::string_view text) {
    std::string key;
    key.reserve(text.size() + 1);
    key.append(1, static_cast<char>('0' + column)).append(text);
    {
      std::lock_guard lock(mutex_);
      if (auto kept = kept_.find(key); kept != kept_.end()) return kept->second;
    }
    auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
    std::optional<json> value;
    if (document) value = std::move(document->value);
    std::lock_guard lock(mutex_);
    if (kept_.size() >= limit) kept_.clear();
    kept_.insert_or_assign(std::move(key), value);
    return value;
  }

 private:
  static constexpr std::size_t limit = 4096;
  std::mutex mutex_;
  // Keyed by the column and the whole text, so an unchanged text is a hit.
  std::unordered_map<std::string, std::optional<json>> kept_;
};

// A JSON column that holds no readable JSON text gives none.
std::optional<json> json_column(const storage::Statement& row, int column) {
  static ParsedColumns parsed;
  auto text = row.optional_text(column);
  if (!text || !*text) return std::nullopt;
  return parsed.parse(column, **text);
}

json tabs_column(const storage::Statement& row, int column) { return json_column(row, column).value_or(json::array()); }

// Every column but the two JSON ones must hold the type its member needs.
const auto& workspace_row() {
  using R = WorkspaceRecord;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("path", &R::path), column("name", &R::name), column("branch", &R::branch),
      column("dirty_files", &R::dirty_files), column("head_commit", &R::head_commit),
      column("is_git_repository", &R::is_git_repository), column("repository_path", &R::repository_path),
      column("project_id", &R::project_id), storage::custom_column("terminal_profiles_json", &R::tabs, tabs_column),
      column("active_tab_id", &R::active_tab_id),
      storage::custom_column("pane_layout_json", &R::pane_layout, json_column), column("is_visible", &R::is_visible),
      column("last_opened_at", &R::last_opened_at));
  return table;
}

StorageResult<std::optional<WorkspaceRecord>> select_workspace(storage::Connection& connection, std::string_view id) {
  return storage::select_one(connection, workspace_row_select_sql(), decode_workspace_row, id);
}

}  // namespace

const std::string& workspace_row_select_sql() {
  static const std::string sql = storage::workspace_store::select_by_id_sql(workspace_row().select_list());
  return sql;
}

StorageResult<WorkspaceRecord> decode_workspace_row(const storage::Statement& row) {
  return workspace_row().decode(row);
}

StorageResult<std::optional<WorkspaceRecord>> load_workspace_record(storage::DatabaseHandle& handle,
                                                                    std::string_view id) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return select_workspace(db->connection(), id);
}

StorageResult<bool> visible_workspace_exists(storage::Connection& connection, std::string_view id) {
  return storage::workspace_store::is_visible(connection, id);
}

std::vector<WorkspaceRecord> load_workspace_records(storage::Connection& connection,
                                                    const std::vector<std::string>& ids, std::size_t limit) {
  std::vector<WorkspaceRecord> records;
  records.reserve(std::min(ids.size(), limit));
  for (const auto& id : ids) {
    if (records.size() >= limit) break;
    auto record = select_workspace(connection, id);
    if (record && *record) records.push_back(std::move(**record));
  }
  return records;
}

std::expected<std::filesystem::path, std::string> workspace_path_for_editor(const core::ApplicationState& state,
                                                                            std::string_view id) {
  if (auto checked = check_workspace_id(id); !checked) return std::unexpected(std::move(checked.error()));
  auto record = load_workspace_record(*state.database, id);
  if (!record) {
    return std::unexpected("workspace could not be loaded: " +
                           std::string(storage::format_storage_error(record.error())));
  }
  if (!*record) return std::unexpected(std::string("workspace was not found"));
  if (!(*record)->is_visible) return std::unexpected(std::string("workspace is not available"));
  return std::filesystem::path((*record)->path);
}

std::optional<std::string> last_opened_workspace_id(const std::vector<WorkspaceRecord>& records) {
  const WorkspaceRecord* latest = nullptr;
  for (const auto& record : records) {
    // std::string compares bytes as unsigned, and a text counts below any longer text it begins.
    if (latest == nullptr || record.last_opened_at >= latest->last_opened_at) latest = &record;
  }
  if (latest == nullptr) return std::nullopt;
  return latest->id;
}

std::expected<WorkspaceRecord, ipc::CommandError> load_visible_workspace(storage::DatabaseHandle& handle,
                                                                         std::string_view id) {
  auto record = load_workspace_record(handle, id);
  if (!record) return std::unexpected(workspace_storage_error(record.error()));
  if (!*record || !(*record)->is_visible) return std::unexpected(errors::workspace_not_found());
  return std::move(**record);
}

std::expected<WorkspaceRecord, ipc::CommandError> require_visible_workspace(storage::DatabaseHandle& handle,
                                                                            std::string_view id) {
  if (!is_valid_record_id(id)) return std::unexpected(errors::desktop_request_invalid());
  return load_visible_workspace(handle, id);
}

std::expected<WorkspaceSummary, ipc::CommandError> load_workspace_summary(const core::ApplicationState& state,
                                                                          std::string_view id) {
  auto record = require_visible_workspace(*state.database, id);
  if (!record) return std::unexpected(std::move(record.error()));
  return workspace_summary_from_record(*record);
}

}  // namespace brindlemoor::workspaces
