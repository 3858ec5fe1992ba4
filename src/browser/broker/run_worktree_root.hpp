#pragma once
// Which folders the broker serves for an agent or team run without being
// told: the run worktrees in the data folder.

#include "browser/broker/broker_error.hpp"

#include <expected>
#include <filesystem>

namespace brindlemoor::browser {

// The canonical `candidate` when it is an existing folder that is, or lies
// in, the canonical data folder's "worktrees" or "team-worktrees"; compared
// whole component by component and byte for byte, so "Worktrees" is another
// folder. `not_allowed` otherwise.
std::expected<std::filesystem::path, BrokerError> resolve_run_worktree_root(const std::filesystem::path& data_folder,
                                                                            const std::filesystem::path& candidate);

}  // namespace brindlemoor::browser
