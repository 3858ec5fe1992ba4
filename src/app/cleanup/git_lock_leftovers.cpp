#include "app/cleanup/git_lock_leftovers.hpp"

#include "git/common/stale_locks.hpp"
#include "storage/workspace_store.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace brindlemoor::app {
namespace {

// The folders of every workspace and project and of their repositories,
// hidden workspaces too: a hidden workspace's repository is still the
// program's, and shown again later.
std::vector<std::filesystem::path> repository_folders(storage::DatabaseHandle& database) {
  std::vector<std::filesystem::path> folders;
  auto db = storage::lock_database(database);
  if (!db) return folders;
  auto paths = storage::workspace_store::folders_with_projects(db->connection());
  if (!paths) return folders;
  for (auto& path : *paths) folders.emplace_back(std::move(path));
  return folders;
}

}  // namespace

void remove_git_lock_leftovers(storage::DatabaseHandle& database, const platform::DataFolderLock& folder_lock) {
  const auto previous_start = folder_lock.previous_holder_described();
  if (!previous_start) return;
  const auto sweep =
      git::remove_stale_git_locks(repository_folders(database), git::PreviousRun{*previous_start, folder_lock.taken()});
  for (const auto& lock : sweep.removed) {
    fmt::print(stderr, "brindlemoor: removed the Git lock file {}, left by a Git stopped with the previous run\n",
               lock.string());
  }
  for (const auto& lock : sweep.left) {
    fmt::print(stderr,
               "brindlemoor: the Git lock file {} is left as it is: a Git may still hold it, or it is not the "
               "previous run's\n",
               lock.string());
  }
}

}  // namespace brindlemoor::app
