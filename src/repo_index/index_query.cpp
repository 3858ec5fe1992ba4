#include "repo_index/index_query.hpp"

#include "repo_index/index_workspace.hpp"
#include "storage/engine/row_loop.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"

#include <algorithm>
#include <limits>

namespace brindlemoor::repo_index {
namespace {

using nlohmann::ordered_json;
using storage::StorageResult;

constexpr std::uint16_t default_limit = 50;
constexpr std::uint16_t max_limit = 100;
constexpr std::size_t max_query_bytes = 200;

StorageResult<std::uint32_t> position(const storage::Statement& row, int column) {
  auto value = row.int64(column);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(storage::StorageError::data_invalid("index position out of range"));
  }
  return static_cast<std::uint32_t>(*value);
}

StorageResult<ordered_json> symbol_match(const storage::Statement& row) {
  auto workspace_id = row.text(0);
  auto relative_path = row.text(1);
  auto name = row.text(2);
  auto kind = row.text(3);
  auto start_line = position(row, 4);
  auto start_column = position(row, 5);
  auto end_line = position(row, 6);
  auto end_column = position(row, 7);
  if (!workspace_id || !relative_path || !name || !kind || !start_line || !start_column || !end_line ||
      !end_column) {
    return std::unexpected(storage::StorageError::data_invalid("index symbol row"));
  }
  return ordered_json{{"endColumn", *end_column}, {"endLine", *end_line},         {"kind", *kind},
                      {"name", *name},            {"relativePath", *relative_path}, {"startColumn", *start_column},
                      {"startLine", *start_line}, {"workspaceId", *workspace_id}};
}

StorageResult<ordered_json> import_match(const storage::Statement& row) {
  auto workspace_id = row.text(0);
  auto relative_path = row.text(1);
  auto kind = row.text(2);
  auto source = row.text(3);
  auto line = position(row, 4);
  if (!workspace_id || !relative_path || !kind || !source || !line) {
    return std::unexpected(storage::StorageError::data_invalid("index import row"));
  }
  return ordered_json{{"kind", *kind},
                      {"line", *line},
                      {"relativePath", *relative_path},
                      {"source", *source},
                      {"workspaceId", *workspace_id}};
}

template <class Map>
StorageResult<ordered_json> matches(storage::Connection& c, std::string_view sql, std::string_view workspace_id,
                                    const std::string& pattern, std::int64_t limit, Map map) {
  auto rows = c.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(workspace_id, pattern, limit); !bound) return std::unexpected(bound.error());
  auto list = storage::collect_rows(*rows, map);
  if (!list) return std::unexpected(std::move(list.error()));
  return ordered_json(std::move(*list));
}

bool is_valid_query(std::string_view query) {
  return query.size() <= max_query_bytes && !support::trim_white_space(query).empty() &&
         !workspaces::has_control_character(query);
}

}  // namespace

std::string index_like_pattern(std::string_view query) {
  std::string pattern = "%";
  for (const char c : query) {
    if (c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

std::expected<ordered_json, std::string> query_repository_index(const core::ApplicationState& state,
                                                                std::string_view workspace_id, std::string_view query,
                                                                std::optional<std::uint16_t> limit) {
  if (auto workspace = load_indexed_workspace(state, workspace_id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  const std::int64_t rows = std::clamp<std::uint16_t>(limit.value_or(default_limit), 1, max_limit);
  if (!is_valid_query(query)) return index_failure("invalid repository index query");
  const std::string pattern = index_like_pattern(query);

  auto db = storage::lock_database(*state.database);
  if (!db) return index_failure(storage_failed_text);
  auto symbols = matches(db->connection(),
                         "SELECT workspace_id, relative_path, name, kind, start_line, start_column, end_line, "
                         "end_column FROM workspace_index_symbols WHERE workspace_id = ? AND name LIKE ? ESCAPE '\\' "
                         "ORDER BY relative_path, start_line, start_column, name LIMIT ?",
                         workspace_id, pattern, rows, symbol_match);
  if (!symbols) return index_failure(storage_failed_text);
  auto imports = matches(db->connection(),
                         "SELECT workspace_id, relative_path, kind, source, line FROM workspace_index_imports "
                         "WHERE workspace_id = ? AND source LIKE ? ESCAPE '\\' ORDER BY relative_path, line, source "
                         "LIMIT ?",
                         workspace_id, pattern, rows, import_match);
  if (!imports) return index_failure(storage_failed_text);
  return ordered_json{{"imports", std::move(*imports)}, {"symbols", std::move(*symbols)}};
}

}  // namespace brindlemoor::repo_index
