#include "app/cleanup/git_lock_leftovers.hpp"

#include "git/common/stale_locks.hpp"
#include "git/common/start_lock_sweep.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/workspace_store.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace brindlemoor::app {
namespace {

// The folders of every workspace and project and of their repositories,
// hidden workspaces too: a hidden workspace's repository is still the
// program's, and shown again later. Read on a connection of the sweep's own,
// which waits for no lock of the program's: a caller that holds the
// database while its Git waits for the sweep cannot stall it.
std::vector<std::filesystem::path> repository_folders(const storage::DatabaseHandle& database) {
  auto reader = storage::open_reader(database);
  if (!reader) return {};
  auto texts = storage::workspace_store::folders_with_projects(**reader);
  if (!texts) return {};
  return {texts->begin(), texts->end()};
}

std::optional<git::PreviousRun> previous_run_of(const platform::DataFolderLock& folder_lock) {
  const auto previous_start = folder_lock.previous_holder_described();
  if (!previous_start) return std::nullopt;
  return git::PreviousRun{*previous_start, folder_lock.taken()};
}

void remove_and_report(const storage::DatabaseHandle& database, const git::PreviousRun& previous) {
  const auto sweep = git::remove_stale_git_locks(repository_folders(database), previous);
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

}  // namespace

support::OwnedThread start_git_lock_leftovers_sweep(const storage::DatabaseHandle& database,
                                                    const platform::DataFolderLock& folder_lock) {
  const auto previous = previous_run_of(folder_lock);
  if (!previous) return {};
  git::hold_git_for_lock_sweep();
  // Git is let go however the sweep ends, and also when no thread starts.
  struct Release {
    ~Release() { git::release_git_after_lock_sweep(); }
  };
  auto release = std::make_shared<Release>();
  try {
    return support::OwnedThread("bm-git-locks", [&database, previous = *previous, release](std::stop_token) {
      remove_and_report(database, previous);
    });
  } catch (const std::system_error&) {
    // Without a thread to spare, the start waits for the sweep as before.
    remove_and_report(database, *previous);
    return {};
  }
}

}  // namespace brindlemoor::app
