#pragma once
// The scan thread of one workspace's index: a full walk of the tree first,
// then a path or a full rescan for each wake message, every file read twice
// around its parse so that a file changing meanwhile is never stored. A walk
// reads its files on reader threads of its own and stores them in batches,
// in the order it met them.

#include "files/workspace/workspace_paths.hpp"
#include "repo_index/index_file_read.hpp"
#include "repo_index/index_state.hpp"
#include "storage/engine/database.hpp"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

namespace brindlemoor::repo_index {

// The walk goes depth first: it holds the folders still to enter of each
// folder on the way down to the one it lists, never a whole level of the
// tree, so a wide tree is walked whole. Only a folder this many levels below
// the root is dropped (its path is near the length limit by then); the walk
// then asks for a rescan.
inline constexpr std::size_t max_walk_depth = 2048;
inline constexpr std::uint64_t max_files_per_walk = 250'000;

// The thread's body; it ends when stop is asked or the channel closes.
// Between wake messages it sleeps on the channel. The state owns the thread
// and joins it before it goes.
void run_repository_index_scan(std::stop_token stop, RepositoryIndexState& state,
                               std::shared_ptr<storage::DatabaseHandle> database);

// One full walk; false when stop, a newer generation or an unopenable root
// abandoned it.
bool walk_repository_index(RepositoryIndexState& state, storage::DatabaseHandle& database, std::uint64_t generation,
                           std::size_t max_depth = max_walk_depth);

// Indexes, skips or removes one file; failures become events.
void index_repository_file(RepositoryIndexState& state, storage::DatabaseHandle& database,
                           const files::WorkspaceRoot& root, std::string_view relative_path, std::uint64_t generation);

}  // namespace brindlemoor::repo_index
