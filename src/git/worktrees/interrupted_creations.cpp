#include "git/worktrees/interrupted_creations.hpp"

#include "git/common/stale_locks.hpp"
#include "git/worktrees/creation_undo.hpp"
#include "support/text/time_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace brindlemoor::git {
namespace {

// The lock files that the creation's own Git can have left where it ran:
// those written since the row was, that no process holds open. The start
// that finds the row is the one that looks, however long the folder then
// goes unregistered; locks older than the row are named and stay.
void remove_lock_leftovers(const storage::CreationEntry& entry, CreationSweep& sweep) {
  const auto journalled = support::parse_rfc3339(entry.created_at);
  if (!journalled) return;
  std::vector<std::filesystem::path> folders;
  for (const auto& folder : {entry.repository, entry.path}) {
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) folders.emplace_back(folder);
  }
  if (folders.empty()) return;
  // The file system stamps a write with a clock that lags the one the row's
  // time was read from by up to a tick: a second's grace covers it.
  const auto since = *journalled - std::chrono::seconds(1);
  const auto locks = remove_stale_git_locks(folders, PreviousRun{since, std::chrono::system_clock::now()});
  for (const auto& lock : locks.removed) sweep.removed.push_back("Git lock file " + lock.string());
  for (const auto& lock : locks.left) {
    sweep.kept.push_back(fmt::format("Git lock file {} (held, or not written by the program's Git)", lock.string()));
  }
}

}  // namespace

storage::StorageResult<CreationSweep> finish_interrupted_creations(storage::DatabaseHandle& handle,
                                                                   storage::CreationDoneChecks checks,
                                                                   const platform::CancelFlag& cancel) {
  auto entries = storage::list_creations(handle);
  if (!entries) return std::unexpected(std::move(entries.error()));
  CreationSweep sweep;
  for (const auto& entry : *entries) {
    // Configuration files are put back by the agents' own sweep.
    if (entry.kind == storage::CreationKind::config_file) continue;
    ++sweep.rows;
    auto done = storage::creation_counts_as_done(handle, checks, entry);
    if (!done) return std::unexpected(std::move(done.error()));
    if (!done->has_value()) {
      // It may be done: nothing of it is undone, and a start that has its
      // kind's check judges it later.
      sweep.kept.push_back(describe_unchecked_creation(entry));
      continue;
    }
    if (**done) {
      ++sweep.named;
    } else {
      auto undo = undo_creation(entry, cancel);
      std::ranges::move(undo.removed, std::back_inserter(sweep.removed));
      std::ranges::move(undo.kept, std::back_inserter(sweep.kept));
    }
    remove_lock_leftovers(entry, sweep);
    if (auto settled = storage::settle_creation(handle, entry.id); !settled) {
      return std::unexpected(std::move(settled.error()));
    }
  }
  return sweep;
}

std::string describe_creation_sweep(const CreationSweep& sweep) {
  if (sweep.rows == 0) return {};
  const auto listed = [](const std::vector<std::string>& items) {
    return items.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(items, ", "));
  };
  return fmt::format(
      "Creations cut short by an earlier stop: {} journalled, {} finished by their records; removed {}; left {}.",
      sweep.rows, sweep.named, listed(sweep.removed), listed(sweep.kept));
}

}  // namespace brindlemoor::git
