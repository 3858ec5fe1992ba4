#pragma once
// Which of a worktree's changes may be carried into another folder at all.
// An agent controls its worktree: a link it made may lead anywhere, and a
// later write through that link in the folder it was carried into would
// change a file outside it. Links are ordinary in repositories, so only
// those that would lead out are refused.

#include <filesystem>
#include <optional>
#include <vector>

#include "git/worktrees/worktrees.hpp"

namespace brindlemoor::git {

// The first of `paths`, in order, that must not be carried from `source_root`
// into `target_root`, as the refusal naming it:
// - `name_not_utf8`: its name is not UTF-8, so it cannot be shown as it is;
// - `link_outside`: the source holds it as a link whose target, followed from
//   the link's place in the target folder through every link on the way
//   (each as it will be once `paths` are carried), leads out of the target
//   folder or into its top-level ".git", or through more than 40 links.
// None when every path may be carried.
std::optional<WorktreeError> find_refused_carried_change(const std::filesystem::path& source_root,
                                                         const std::filesystem::path& target_root,
                                                         const std::vector<std::string>& paths);

}  // namespace brindlemoor::git
