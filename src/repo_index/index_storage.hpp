#pragma once
// Every write to the repository index tables: one file's rows replaced in one
// transaction, the changes of many files in one, one file's rows deleted, and
// the rows of vanished files removed. Each checks its texts before it touches
// the database. Also the stored revisions a walk compares its files with.

#include "repo_index/index_records.hpp"
#include "storage/engine/database.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace brindlemoor::repo_index {

inline constexpr std::size_t max_seen_paths = 250'000;

// 1 to 256 bytes, no control character, "/" or "\"; else invalid input.
storage::StorageResult<void> check_index_workspace_id(std::string_view workspace_id);

// 1 to 4096 bytes, no control character, not absolute, no drive or ":", and
// every component between "/" or "\" non-empty and neither "." nor "..".
storage::StorageResult<void> check_index_relative_path(std::string_view relative_path);

// Replaces the file's row, symbols and imports (ids from 0 in list order).
// `status` is "indexed" or "skipped"; a missing or hidden workspace is
// invalid input, and any failure leaves the old rows as they were.
storage::StorageResult<IndexedFile> write_indexed_file(storage::DatabaseHandle& database, std::string_view workspace_id,
                                                       const ExtractedFileIndex& index, std::string_view revision,
                                                       std::int64_t size, std::string_view status,
                                                       const std::optional<std::string>& error);

// One file's rows as `write_indexed_file` takes them.
struct IndexFileWrite {
  ExtractedFileIndex index;
  std::string revision;
  std::int64_t size = 0;
  std::string status;
  std::optional<std::string> error;
};

// One file whose rows go, as `delete_indexed_file` takes it.
struct IndexFileRemoval {
  std::string relative_path;
};

using IndexFileChange = std::variant<IndexFileWrite, IndexFileRemoval>;

// Every change in one transaction, in order, each as its single-file write or
// delete would make it: all of them or, on any failure (a text refused, the
// workspace missing or hidden), none.
storage::StorageResult<void> write_index_changes(storage::DatabaseHandle& database, std::string_view workspace_id,
                                                 std::span<const IndexFileChange> changes);

// True when the file had a row; its symbols and imports go with it.
storage::StorageResult<bool> delete_indexed_file(storage::DatabaseHandle& database, std::string_view workspace_id,
                                                 std::string_view relative_path);

// Deletes the rows of every stored path of the workspace that is not in
// `seen` (exact texts); the number of rows deleted.
storage::StorageResult<std::int64_t> remove_index_files_not_seen(storage::DatabaseHandle& database,
                                                                 std::string_view workspace_id,
                                                                 const std::unordered_set<std::string>& seen);

// What a file's row says of the file it was written from.
struct StoredFileRevision {
  std::string revision;
  std::int64_t size = 0;
};
using StoredFileRevisions = std::unordered_map<std::string, StoredFileRevision>;

// The revisions and sizes of the workspace's file rows written by this
// parser, by relative path.
storage::StorageResult<StoredFileRevisions> load_stored_file_revisions(storage::DatabaseHandle& database,
                                                                       std::string_view workspace_id);

}  // namespace brindlemoor::repo_index
