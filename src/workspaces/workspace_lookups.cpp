#include "workspaces/workspace_lookups.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "support/json_text.hpp"
#include "workspaces/record_ids.hpp"
#include "workspaces/stored_workspace.hpp"
#include "workspaces/workspace_errors.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using storage::StorageResult;

namespace {

constexpr std::string_view select_workspace_sql =
    "SELECT id,path,name,branch,dirty_files,head_commit,is_git_repository,repository_path,project_id,"
    "terminal_profiles_json,active_tab_id,pane_layout_json,is_visible,last_opened_at FROM workspaces WHERE id = ?";

// The JSON columns of the workspaces read last, kept parsed while their
// text is unchanged: every snapshot reads every listed workspace, and the
// strict reading of their texts was the larger part of its cost. Bounded:
// past the limit the oldest answers are simply forgotten all at once.
class ParsedColumns {
 public:
  std::optional<json> parse(std::string_view id, int column, std::string_view text) {
    std::string key;
    key.reserve(id.size() + 2);
    key.append(id).push_back(static_cast<char>('0' + column));
    {
      std::lock_guard lock(mutex_);
      if (auto kept = kept_.find(key); kept != kept_.end() && kept->second.text == text) return kept->second.value;
    }
    auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
    std::optional<json> value;
    if (document) value = std::move(document->value);
    std::lock_guard lock(mutex_);
    if (kept_.size() >= limit) kept_.clear();
    kept_.insert_or_assign(std::move(key), Parsed{std::string(text), value});
    return value;
  }

 private:
  static constexpr std::size_t limit = 4096;
  struct Parsed {
    std::string text;
    std::optional<json> value;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Parsed> kept_;
};

// A JSON column that holds no readable JSON text gives none.
std::optional<json> json_column(const storage::Statement& row, std::string_view id, int column) {
  static ParsedColumns parsed;
  auto text = row.optional_text(column);
  if (!text || !*text) return std::nullopt;
  return parsed.parse(id, column, **text);
}

template <class T>
StorageResult<void> read_column_into(StorageResult<T> column, T& out) {
  if (!column) return std::unexpected(std::move(column.error()));
  out = std::move(*column);
  return {};
}

StorageResult<WorkspaceRecord> decode_workspace_row(const storage::Statement& row) {
  WorkspaceRecord record;
  std::int64_t is_git_repository = 0;
  std::int64_t is_visible = 0;
  const StorageResult<void> reads[] = {
      read_column_into(row.text(0), record.id),
      read_column_into(row.text(1), record.path),
      read_column_into(row.text(2), record.name),
      read_column_into(row.text(3), record.branch),
      read_column_into(row.int64(4), record.dirty_files),
      read_column_into(row.text(5), record.head_commit),
      read_column_into(row.int64(6), is_git_repository),
      read_column_into(row.optional_text(7), record.repository_path),
      read_column_into(row.optional_text(8), record.project_id),
      read_column_into(row.optional_text(10), record.active_tab_id),
      read_column_into(row.int64(12), is_visible),
      read_column_into(row.text(13), record.last_opened_at),
  };
  for (const auto& read : reads) {
    if (!read) return std::unexpected(read.error());
  }
  record.is_git_repository = is_git_repository != 0;
  record.is_visible = is_visible != 0;
  record.tabs = json_column(row, record.id, 9).value_or(json::array());
  record.pane_layout = json_column(row, record.id, 11);
  return record;
}

StorageResult<std::optional<WorkspaceRecord>> select_workspace(storage::Connection& connection, std::string_view id) {
  auto row = connection.prepare(select_workspace_sql);
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(id); !bound) return std::unexpected(std::move(bound.error()));
  auto more = row->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::nullopt;
  auto record = decode_workspace_row(*row);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

}  // namespace

StorageResult<std::optional<WorkspaceRecord>> load_workspace_record(storage::DatabaseHandle& handle,
                                                                    std::string_view id) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return select_workspace(db->connection(), id);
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
