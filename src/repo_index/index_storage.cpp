#include "repo_index/index_storage.hpp"

#include "storage/engine/row_loop.hpp"
#include "support/text/time_text.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <vector>

namespace brindlemoor::repo_index {
namespace {

using storage::StorageError;
using storage::StorageResult;

std::unexpected<StorageError> invalid() { return std::unexpected(StorageError::invalid_input()); }

bool is_plain_text(std::string_view text, std::size_t limit) {
  return !text.empty() && text.size() <= limit && !workspaces::has_control_character(text);
}

StorageResult<void> insert_rows(storage::Connection& c, std::string_view workspace_id,
                                const ExtractedFileIndex& index) {
  for (std::size_t i = 0; i < index.symbols.size(); ++i) {
    const auto& s = index.symbols[i];
    auto inserted = c.execute(
        "INSERT INTO workspace_index_symbols (workspace_id, relative_path, symbol_id, name, kind, start_line, "
        "start_column, end_line, end_column) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        workspace_id, index.relative_path, static_cast<std::int64_t>(i), s.name, s.kind,
        static_cast<std::int64_t>(s.start_line), static_cast<std::int64_t>(s.start_column),
        static_cast<std::int64_t>(s.end_line), static_cast<std::int64_t>(s.end_column));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  for (std::size_t i = 0; i < index.imports.size(); ++i) {
    const auto& import = index.imports[i];
    auto inserted = c.execute(
        "INSERT INTO workspace_index_imports (workspace_id, relative_path, import_id, kind, source, line) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        workspace_id, index.relative_path, static_cast<std::int64_t>(i), import.kind, import.source,
        static_cast<std::int64_t>(import.line));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  return {};
}

constexpr const char* delete_file_sql =
    "DELETE FROM workspace_index_files WHERE workspace_id = ? AND relative_path = ?";

// The checks of one file's write, then the summary the write stores.
StorageResult<IndexedFile> checked_file(std::string_view workspace_id, const ExtractedFileIndex& index,
                                        std::string_view revision, std::int64_t size, std::string_view status,
                                        const std::optional<std::string>& error) {
  if (auto checked = check_index_relative_path(index.relative_path); !checked) return invalid();
  if (!is_plain_text(revision, 128)) return invalid();
  if (status != "indexed" && status != "skipped") return invalid();
  if (size < 0) return invalid();
  if (error && workspaces::has_control_character(*error)) return invalid();
  std::string updated_at = support::now_rfc3339_offset();
  if (!is_plain_text(updated_at, 128)) return invalid();
  return IndexedFile{std::string(workspace_id),
                     index.relative_path,
                     std::string(revision),
                     size,
                     std::string(index_language_name(index.language)),
                     std::string(status),
                     error,
                     std::move(updated_at)};
}

// A missing or hidden workspace is refused as invalid input.
StorageResult<void> require_visible_workspace(storage::Connection& c, std::string_view workspace_id) {
  auto visible = workspaces::visible_workspace_exists(c, workspace_id);
  if (!visible) return std::unexpected(std::move(visible.error()));
  if (!*visible) return invalid();
  return {};
}

// The file's old symbols and imports out, its row upserted, the new ones in.
StorageResult<void> replace_file_rows(storage::Connection& c, const IndexedFile& file,
                                      const ExtractedFileIndex& index) {
  for (const auto* sql : {"DELETE FROM workspace_index_symbols WHERE workspace_id = ? AND relative_path = ?",
                          "DELETE FROM workspace_index_imports WHERE workspace_id = ? AND relative_path = ?"}) {
    if (auto deleted = c.execute(sql, file.workspace_id, file.relative_path); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  auto row = c.execute(
      "INSERT INTO workspace_index_files (workspace_id, relative_path, revision, size, language, parser_version, "
      "status, error, updated_at) VALUES (?, ?, ?, ?, ?, 'tree-sitter-0.24', ?, ?, ?) "
      "ON CONFLICT(workspace_id, relative_path) DO UPDATE SET revision=excluded.revision, size=excluded.size, "
      "language=excluded.language, parser_version=excluded.parser_version, status=excluded.status, "
      "error=excluded.error, updated_at=excluded.updated_at",
      file.workspace_id, file.relative_path, file.revision, file.size, file.language, file.status, file.error,
      file.updated_at);
  if (!row) return std::unexpected(std::move(row.error()));
  return insert_rows(c, file.workspace_id, index);
}

}  // namespace

StorageResult<void> check_index_workspace_id(std::string_view workspace_id) {
  if (!is_plain_text(workspace_id, 256) || workspace_id.find_first_of("/\\") != std::string_view::npos) {
    return invalid();
  }
  return {};
}

StorageResult<void> check_index_relative_path(std::string_view relative_path) {
  if (!is_plain_text(relative_path, 4096) || relative_path.find(':') != std::string_view::npos) return invalid();
  std::string_view rest = relative_path;
  for (;;) {
    const auto separator = rest.find_first_of("/\\");
    const auto component = rest.substr(0, separator);
    // An empty first component is a leading separator: an absolute path.
    if (component.empty() || component == "." || component == "..") return invalid();
    if (separator == std::string_view::npos) return {};
    rest.remove_prefix(separator + 1);
  }
}

StorageResult<IndexedFile> write_indexed_file(storage::DatabaseHandle& database, std::string_view workspace_id,
                                              const ExtractedFileIndex& index, std::string_view revision,
                                              std::int64_t size, std::string_view status,
                                              const std::optional<std::string>& error) {
  if (auto checked = check_index_workspace_id(workspace_id); !checked) return invalid();
  auto file = checked_file(workspace_id, index, revision, size, status, error);
  if (!file) return std::unexpected(std::move(file.error()));
  auto written = storage::with_immediate_transaction(database, [&](storage::Connection& c) -> StorageResult<void> {
    if (auto visible = require_visible_workspace(c, workspace_id); !visible) return visible;
    return replace_file_rows(c, *file, index);
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(*file);
}

StorageResult<void> write_index_changes(storage::DatabaseHandle& database, std::string_view workspace_id,
                                        std::span<const IndexFileChange> changes) {
  if (auto checked = check_index_workspace_id(workspace_id); !checked) return invalid();
  // Every text is checked before the transaction begins; a removal holds no
  // file summary, so its slot stays empty.
  std::vector<std::optional<IndexedFile>> files;
  files.reserve(changes.size());
  for (const auto& change : changes) {
    if (const auto* write = std::get_if<IndexFileWrite>(&change)) {
      auto file = checked_file(workspace_id, write->index, write->revision, write->size, write->status, write->error);
      if (!file) return std::unexpected(std::move(file.error()));
      files.emplace_back(std::move(*file));
    } else {
      if (!check_index_relative_path(std::get<IndexFileRemoval>(change).relative_path)) return invalid();
      files.emplace_back();
    }
  }
  if (changes.empty()) return {};
  return storage::with_immediate_transaction(database, [&](storage::Connection& c) -> StorageResult<void> {
    if (auto visible = require_visible_workspace(c, workspace_id); !visible) return visible;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (const auto* write = std::get_if<IndexFileWrite>(&changes[i])) {
        if (auto replaced = replace_file_rows(c, *files[i], write->index); !replaced) return replaced;
        continue;
      }
      auto deleted = c.execute(delete_file_sql, workspace_id, std::get<IndexFileRemoval>(changes[i]).relative_path);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
    }
    return {};
  });
}

StorageResult<bool> delete_indexed_file(storage::DatabaseHandle& database, std::string_view workspace_id,
                                        std::string_view relative_path) {
  if (auto checked = check_index_workspace_id(workspace_id); !checked) return invalid();
  if (auto checked = check_index_relative_path(relative_path); !checked) return invalid();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto deleted = db->connection().execute(delete_file_sql, workspace_id, relative_path);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return *deleted > 0;
}

StorageResult<StoredFileRevisions> load_stored_file_revisions(storage::DatabaseHandle& database,
                                                              std::string_view workspace_id) {
  if (auto checked = check_index_workspace_id(workspace_id); !checked) return invalid();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  StoredFileRevisions stored;
  auto read = storage::for_each_row(
      db->connection(),
      "SELECT relative_path, revision, size FROM workspace_index_files WHERE workspace_id = ? AND "
      "parser_version = 'tree-sitter-0.24' AND status IN ('indexed', 'skipped')",
      workspace_id, [&](const storage::Statement& row) -> StorageResult<void> {
        auto path = row.text(0);
        if (!path) return std::unexpected(std::move(path.error()));
        auto revision = row.text(1);
        if (!revision) return std::unexpected(std::move(revision.error()));
        auto size = row.int64(2);
        if (!size) return std::unexpected(std::move(size.error()));
        stored.insert_or_assign(std::move(*path), StoredFileRevision{std::move(*revision), *size});
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return stored;
}

StorageResult<std::int64_t> remove_index_files_not_seen(storage::DatabaseHandle& database,
                                                        std::string_view workspace_id,
                                                        const std::unordered_set<std::string>& seen) {
  if (auto checked = check_index_workspace_id(workspace_id); !checked) return invalid();
  if (seen.size() > max_seen_paths) return invalid();
  for (const auto& path : seen) {
    if (auto checked = check_index_relative_path(path); !checked) return invalid();
  }
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& c = db->connection();
  std::vector<std::string> stored;
  auto read = storage::for_each_row(c, "SELECT relative_path FROM workspace_index_files WHERE workspace_id = ?",
                                    workspace_id, [&](const storage::Statement& row) -> StorageResult<void> {
                                      auto path = row.text(0);
                                      if (!path) return std::unexpected(std::move(path.error()));
                                      stored.push_back(std::move(*path));
                                      return {};
                                    });
  if (!read) return std::unexpected(std::move(read.error()));
  return storage::immediate_transaction(c, [&](storage::Connection& tx) -> StorageResult<std::int64_t> {
    std::int64_t removed = 0;
    for (const auto& path : stored) {
      if (seen.contains(path)) continue;
      auto deleted = tx.execute(delete_file_sql, workspace_id, path);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      removed += *deleted;
    }
    return removed;
  });
}

}  // namespace brindlemoor::repo_index
