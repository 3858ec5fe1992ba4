#include "git/worktrees/interrupted_creations.hpp"

#include "git/worktrees/creation_undo.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>

namespace brindlemoor::git {

storage::StorageResult<CreationSweep> finish_interrupted_creations(storage::DatabaseHandle& handle,
                                                                   const platform::CancelFlag& cancel) {
  auto entries = storage::list_creations(handle);
  if (!entries) return std::unexpected(std::move(entries.error()));
  CreationSweep sweep;
  for (const auto& entry : *entries) {
    // Configuration files are put back by the agents' own sweep.
    if (entry.kind == storage::CreationKind::config_file) continue;
    ++sweep.rows;
    auto named = storage::creation_is_named(handle, entry);
    if (!named) return std::unexpected(std::move(named.error()));
    if (*named) {
      ++sweep.named;
    } else {
      auto undo = undo_creation(entry, cancel);
      std::ranges::move(undo.removed, std::back_inserter(sweep.removed));
      std::ranges::move(undo.kept, std::back_inserter(sweep.kept));
    }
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
