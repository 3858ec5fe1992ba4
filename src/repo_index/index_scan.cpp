#include "repo_index/index_scan.hpp"

#include "files/workspace/workspace_reading.hpp"
#include "repo_index/index_storage.hpp"
#include "repo_index/repository_symbols.hpp"

#include <chrono>
#include <deque>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

namespace brindlemoor::repo_index {
namespace {

using Status = RepositoryIndexStatus;

constexpr std::string_view storage_failed = "repository index storage failed";
constexpr std::string_view oversize_error = "source exceeds repository index limit";
constexpr std::uint64_t progress_every = 64;

constexpr std::string_view skipped_directories[] = {"out",   "target",   ".git",         "dist",        ".next",
                                                    "build", "coverage", ".brindlemoor", "node_modules"};

bool is_skipped_directory(std::string_view name) {
  for (const auto skipped : skipped_directories) {
    if (name == skipped) return true;
  }
  return false;
}

bool abandoned(const RepositoryIndexState& state, std::uint64_t generation) {
  return state.stop_requested || state.generation != generation;
}

void push_storage_error(RepositoryIndexState& state) { state.push_event(IndexErrorEvent{std::string(storage_failed)}); }

void require_rescan(RepositoryIndexState& state) {
  state.rescan_required = true;
  state.push_event(RescanRequiredEvent{});
}

// Only a short path of plain components is handed to the parser.
bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 4096 || path.front() == '/') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  for (;;) {
    const auto slash = path.find('/');
    const auto component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

void remove_file(RepositoryIndexState& state, storage::DatabaseHandle& database, std::string_view relative_path) {
  static_cast<void>(delete_indexed_file(database, state.workspace_id, relative_path));
  state.push_event(FileRemovedEvent{std::string(relative_path)});
}

void write_file(RepositoryIndexState& state, storage::DatabaseHandle& database, const ExtractedFileIndex& index,
                std::string_view revision, std::uint64_t size, bool skipped) {
  auto written = write_indexed_file(database, state.workspace_id, index, revision, static_cast<std::int64_t>(size),
                                    skipped ? "skipped" : "indexed",
                                    skipped ? std::optional<std::string>(oversize_error) : std::nullopt);
  if (!written) {
    push_storage_error(state);
    return;
  }
  state.push_event(
      FileIndexedEvent{index.relative_path, index.imports.size(), std::string(revision), index.symbols.size()});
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

// A walk over the full tree, then ready when it completed.
void rescan(RepositoryIndexState& state, storage::DatabaseHandle& database) {
  state.set_status(Status::indexing);
  if (walk_repository_index(state, database, state.generation)) state.set_status(Status::ready);
}

void index_one_path(RepositoryIndexState& state, storage::DatabaseHandle& database, const std::string& path,
                    std::uint64_t generation) {
  if (state.stop_requested || state.generation != generation) return;
  auto root = files::resolve_workspace_root(state.workspace_root);
  if (!root || !repository_index_language(path)) return;
  index_repository_file(state, database, *root, path, generation);
}

}  // namespace

void index_repository_file(RepositoryIndexState& state, storage::DatabaseHandle& database,
                           const files::WorkspaceRoot& root, std::string_view relative_path, std::uint64_t generation) {
  const auto language = repository_index_language(relative_path);
  if (!language) return;
  auto metadata = files::stat_workspace_file(root, relative_path);
  if (!metadata || !metadata->exists) return remove_file(state, database, relative_path);

  ExtractedFileIndex index{std::string(relative_path), *language, {}, {}};
  const std::uint64_t size = metadata->size.value_or(0);
  if (size > max_indexed_bytes) {
    if (abandoned(state, generation)) return;
    const auto revision = fmt::format("oversize-{}-{}", metadata->modified_at.value_or(0), size);
    return write_file(state, database, index, revision, size, true);
  }

  auto first = files::read_workspace_file(root, relative_path);
  if (!first) return remove_file(state, database, relative_path);
  const bool oversize = first->content.size() > max_indexed_bytes;
  if (is_plain_relative_path(relative_path) && !oversize) {
    auto entries = extract_file_index(*language, first->content);
    index.symbols = std::move(entries.symbols);
    index.imports = std::move(entries.imports);
  }
  if (abandoned(state, generation)) return;

  auto second = files::read_workspace_file(root, relative_path);
  if (!second || second->revision != first->revision) {
    state.rescan_pending = true;
    state.rescan_required = true;
    return;
  }
  write_file(state, database, index, first->revision, first->size, oversize);
}

bool walk_repository_index(RepositoryIndexState& state, storage::DatabaseHandle& database, std::uint64_t generation) {
  auto root = files::resolve_workspace_root(state.workspace_root);
  if (!root) {
    state.set_status(Status::error, "workspace could not be opened");
    return false;
  }
  std::deque<std::string> directories{std::string()};
  std::unordered_set<std::string> seen;
  std::uint64_t files_seen = 0;
  std::uint64_t processed = 0;
  bool complete = true;

  while (!directories.empty()) {
    const std::string directory = std::move(directories.front());
    directories.pop_front();
    if (abandoned(state, generation)) return false;
    auto entries = files::list_workspace_directory(*root, directory);
    if (!entries) {
      complete = false;
      continue;
    }
    for (const auto& entry : *entries) {
      if (abandoned(state, generation)) return false;
      if (entry.is_symbolic_link) continue;
      if (entry.kind == "directory") {
        if (is_skipped_directory(entry.name)) continue;
        if (directories.size() < max_queued_directories) {
          directories.push_back(entry.relative_path);
        } else {
          require_rescan(state);
          complete = false;
        }
        continue;
      }
      if (files_seen < max_files_per_walk + 1) ++files_seen;
      if (files_seen > max_files_per_walk) {
        require_rescan(state);
        return true;
      }
      if (!repository_index_language(entry.relative_path)) continue;
      seen.insert(entry.relative_path);
      index_repository_file(state, database, *root, entry.relative_path, generation);
      if (++processed % progress_every == 0) state.push_event(ProgressEvent{processed});
    }
  }
  if (complete && !abandoned(state, generation)) remove_unseen_files(state, database, seen, processed);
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
    take_pending_path(state);
    const std::uint64_t generation = state.generation;
    if (!*waited.item) {
      rescan(state, *database);
    } else {
      index_one_path(state, *database, **waited.item, generation);
    }
    if (state.rescan_pending.exchange(false)) rescan(state, *database);
  }
}

}  // namespace brindlemoor::repo_index
