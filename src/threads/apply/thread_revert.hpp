#pragma once
// Taking an apply back out of the workspace: a reverse binary patch from the
// applied checkpoint to the pre-apply one, only while the workspace still
// holds the applied state of the apply's paths.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"

namespace brindlemoor::threads {

struct UndoRevertResult {
  std::vector<std::string> conflicts;
  std::string outcome;  // "undone", "already-undone" or "conflicts"
};

// "already-undone" when every path is at its pre-apply state (nothing is
// patched), "conflicts" when some path moved on since the apply (nothing is
// changed), else the reverse patch, checked first, goes into the working
// files. At most 4096 paths, each valid, not excluded and given once; none
// means every path the two commits differ in.
git::WorktreeResult<UndoRevertResult> revert_applied_paths(const std::filesystem::path& workspace,
                                                           std::string_view pre_apply_commit,
                                                           std::string_view applied_commit,
                                                           std::span<const std::string> paths,
                                                           const platform::CancelFlag& cancel);

}  // namespace brindlemoor::threads
