#include "repo_index/index_scan.hpp"

#include "files/workspace/workspace_reading.hpp"
#include "repo_index/index_file_read.hpp"
#include "repo_index/index_readers.hpp"
#include "repo_index/index_storage.hpp"
#include "repo_index/index_write_batch.hpp"

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

namespace brindlemoor::repo_index {
namespace {

using Status = RepositoryIndexStatus;

constexpr std::uint64_t progress_every = 64;

constexpr std::string_view skipped_directories[] = {"out",   "target",   ".git",         "dist",        ".next",
                                                    "build", "coverage", ".brindlemoor", "node_modules"};

bool is_skipped_directory(std::string_view name) {
  for (const auto skipped : skipped_directories) {
    if (name == skipped) return true;
  }
  return false;
}

void push_storage_error(RepositoryIndexState& state) {
  state.push_event(IndexErrorEvent{std::string(scan_storage_failed)});
}

void require_rescan(RepositoryIndexState& state, IndexWriteBatch& batch) {
  if (state.ask_for_rescan()) batch.push_event(RescanRequiredEvent{});
}

void remove_unseen_files(RepositoryIndexState& state, storage::DatabaseHandle& database,
                         const std::unordered_set<std::string>& seen, std::uint64_t processed) {
  auto removed = remove_index_files_not_seen(database, state.workspace_id, seen);
  if (!removed) {
    push_storage_error(state);
  } else if (*removed > 0) {
    state.push_event(ProgressEvent{processed});
  }
}

// A walk over the full tree, then ready when it completed. `requested`: a
// client asked for it.
void rescan(RepositoryIndexState& state, storage::DatabaseHandle& database, bool requested) {
  state.set_status(Status::indexing);
  state.requested_walk = requested;
  const bool completed = walk_repository_index(state, database, state.generation);
  state.requested_walk = false;
  if (completed) state.set_status(Status::ready);
}

void index_one_path(RepositoryIndexState& state, storage::DatabaseHandle& database, const std::string& path,
                    std::uint64_t generation) {
  if (state.stop_requested || state.generation != generation) return;
  auto root = files::resolve_workspace_root(state.workspace_root);
  if (!root || !repository_index_language(path)) return;
  index_repository_file(state, database, *root, path, generation);
}

// None when they cannot be read: every file is then parsed.
StoredFileRevisions stored_revisions(const RepositoryIndexState& state, storage::DatabaseHandle& database) {
  auto stored = load_stored_file_revisions(database, state.workspace_id);
  return stored ? std::move(*stored) : StoredFileRevisions{};
}

enum class WalkStep { go_on, abandoned, file_limit };

// The folders of one listed folder, entered in their listing's order.
struct FoldersToEnter {
  std::vector<std::string> folders;
  std::size_t next = 0;
};

// What one full walk counts and keeps while it goes from folder to folder.
class TreeWalk {
 public:
  TreeWalk(RepositoryIndexState& state, storage::DatabaseHandle& database, const files::WorkspaceRoot& root,
           std::uint64_t generation)
      : state_(state),
        database_(database),
        root_(root),
        generation_(generation),
        batch_(state, database),
        stored_(stored_revisions(state, database)),
        readers_(state, root, generation, index_reader_count(), &stored_) {}
  // What the readers still hold is stored, however the walk ended.
  ~TreeWalk() { store_read(); }
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Lists one folder, indexes its files and hands back its folders to enter.
  WalkStep visit(const std::string& directory, std::vector<std::string>& folders) {
    if (index_work_abandoned(state_, generation_)) return WalkStep::abandoned;
    batch_.flush_if_due();
    auto entries = files::list_workspace_directory(root_, directory);
    if (!entries) {
      // A folder removed after its parent listed it holds nothing to keep:
      // its files are left unseen and go from the index with the others.
      if (directory.empty() || entries.error() != files::file_errors::not_found) complete_ = false;
      return WalkStep::go_on;
    }
    for (auto& entry : *entries) {
      if (index_work_abandoned(state_, generation_)) return WalkStep::abandoned;
      if (entry.is_symbolic_link) continue;
      if (entry.kind == "directory") {
        if (!is_skipped_directory(entry.name)) folders.push_back(std::move(entry.relative_path));
        continue;
      }
      if (files_seen_ < max_files_per_walk + 1) ++files_seen_;
      if (files_seen_ > max_files_per_walk) {
        store_read();
        require_rescan(state_, batch_);
        return WalkStep::file_limit;
      }
      if (!repository_index_language(entry.relative_path)) continue;
      seen_.insert(entry.relative_path);
      if (readers_.full()) store_next();
      readers_.hand(entry.relative_path);
    }
    return WalkStep::go_on;
  }

  // A folder too deep to enter: the walk no longer knows the whole tree.
  void drop_folder() {
    store_read();
    require_rescan(state_, batch_);
    complete_ = false;
  }

  // Rows of files the walk did not meet go, once it met every file.
  void finish() {
    store_read();
    batch_.flush();
    if (complete_ && !index_work_abandoned(state_, generation_))
      remove_unseen_files(state_, database_, seen_, processed_);
  }

 private:
  // The oldest handed file's outcome, in the walk's order.
  void store_next() {
    store_file_outcome(state_, batch_, readers_.take());
    if (++processed_ % progress_every == 0) batch_.push_event(ProgressEvent{processed_});
  }
  void store_read() {
    while (!readers_.empty()) store_next();
  }

  RepositoryIndexState& state_;
  storage::DatabaseHandle& database_;
  const files::WorkspaceRoot& root_;
  const std::uint64_t generation_;
  std::unordered_set<std::string> seen_;
  std::uint64_t files_seen_ = 0;
  std::uint64_t processed_ = 0;
  bool complete_ = true;
  IndexWriteBatch batch_;
  // What the files looked like when their rows were written: an unchanged
  // file is not parsed again.
  const StoredFileRevisions stored_;
  // Last, so that its threads stop while everything they touch is there.
  IndexReaders readers_;
};

}  // namespace

void index_repository_file(RepositoryIndexState& state, storage::DatabaseHandle& database,
                           const files::WorkspaceRoot& root, std::string_view relative_path, std::uint64_t generation) {
  IndexWriteBatch batch(state, database);
  store_file_outcome(state, batch, read_index_file(state, root, relative_path, generation));
}

bool walk_repository_index(RepositoryIndexState& state, storage::DatabaseHandle& database, std::uint64_t generation,
                           std::size_t max_depth) {
  auto root = files::resolve_workspace_root(state.workspace_root);
  if (!root) {
    state.set_status(Status::error, "workspace could not be opened");
    return false;
  }
  TreeWalk walk(state, database, *root, generation);
  // One entry per folder on the way down from the root to the folder being
  // walked: the folders of each still to enter.
  std::vector<FoldersToEnter> open(1);
  auto step = walk.visit(std::string(), open.back().folders);
  while (step == WalkStep::go_on && !open.empty()) {
    auto& top = open.back();
    if (top.next == top.folders.size()) {
      open.pop_back();
      continue;
    }
    std::string folder = std::move(top.folders[top.next++]);
    if (open.size() >= max_depth) {
      walk.drop_folder();
      continue;
    }
    FoldersToEnter below;
    step = walk.visit(folder, below.folders);
    if (!below.folders.empty()) open.push_back(std::move(below));
  }
  if (step == WalkStep::abandoned) return false;
  if (step == WalkStep::go_on) walk.finish();
  return true;
}

void run_repository_index_scan(std::stop_token stop, RepositoryIndexState& state,
                               std::shared_ptr<storage::DatabaseHandle> database) {
  // The channel is where the thread sleeps: closing it is what wakes it to stop.
  std::stop_callback on_stop(stop, [&state] {
    state.stop_requested = true;
    state.sender->close_sending();
  });
  state.set_status(Status::indexing);
  const std::uint64_t first_generation = state.generation;
  const bool completed = walk_repository_index(state, *database, first_generation);
  if (completed && !state.stop_requested) {
    state.set_status(Status::ready);
  } else if (!completed && !state.stop_requested && state.generation == first_generation) {
    state.set_status(Status::error, "repository index scan was interrupted");
  }
  while (!state.stop_requested) {
    auto waited = state.sender->pop_until(std::chrono::steady_clock::time_point::max());
    if (waited.closed) {
      state.set_status(Status::stopped);
      return;
    }
    if (!waited.item || state.stop_requested) continue;
    const std::uint64_t generation = state.generation;
    if (!*waited.item) {
      rescan(state, *database, true);
    } else {
      index_one_path(state, *database, **waited.item, generation);
    }
    // Counted as pending until its work is done, so that a poll never says
    // nothing is pending while a path is still being indexed.
    take_pending_path(state);
    if (state.rescan_pending.exchange(false)) rescan(state, *database, false);
  }
}

}  // namespace brindlemoor::repo_index
