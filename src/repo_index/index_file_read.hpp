#pragma once
// What reading and parsing one file finds, before anything is stored: its
// rows to write, its rows to delete, a change seen between its two reads, or
// nothing (a walk given up meanwhile). It touches no storage and changes no
// state, so that files can be read side by side and their outcomes stored in
// the walk's own order.

#include "files/workspace/workspace_paths.hpp"
#include "repo_index/index_state.hpp"
#include "repo_index/index_storage.hpp"
#include "repo_index/index_write_batch.hpp"

#include <cstdint>
#include <string_view>
#include <variant>

namespace brindlemoor::repo_index {

inline constexpr std::uint64_t max_indexed_bytes = 2'097'152;

// Stop was asked, or a newer invalidation came since the work began.
bool index_work_abandoned(const RepositoryIndexState& state, std::uint64_t generation);

// The file's content differed between its two reads: nothing is written and
// the tree is walked again.
struct ChangedWhileRead {};

// The file is as its stored row says (same size and revision): its rows stay
// as they are, unparsed and unwritten.
struct UnchangedFile {};

using FileReadOutcome = std::variant<std::monostate, IndexFileWrite, IndexFileRemoval, ChangedWhileRead, UnchangedFile>;

// Stat, read, parse and read again, as indexing one file does; nothing when
// the path is not indexable or the walk was given up (stop or a newer
// generation) on the way. With the file's stored row, a file of the same size
// whose revision is the stored one is not parsed.
FileReadOutcome read_index_file(const RepositoryIndexState& state, const files::WorkspaceRoot& root,
                                std::string_view relative_path, std::uint64_t generation,
                                const StoredFileRevision* stored = nullptr);

// Puts the outcome into the batch, or marks the state for a rescan.
void store_file_outcome(RepositoryIndexState& state, IndexWriteBatch& batch, FileReadOutcome outcome);

}  // namespace brindlemoor::repo_index
