#pragma once
// Taking back what a journalled creation made when no record came to name
// it: the worktree (a locked one too), its folder and its branch, a plain
// folder, or the ".git" made for a project's "git init". Only what the row's
// notes show the program made goes, and of that a worktree with changes, a
// branch with commits of its own, a folder holding anything but Git's link,
// or something that is no worktree of the repository stays. A row of an
// older build, which noted no steps, has its worktree and branch undone only
// where Git shows its "worktree add -b" made them, and nothing else. An
// apply cut short is only named, with the checkpoint that holds the
// workspace as it was before it.

#include "platform/process/cancel_flag.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

#include <string>
#include <vector>

namespace brindlemoor::git {

struct CreationUndo {
  std::vector<std::string> removed;  // "worktree <path>", "branch <name>", "folder <path>", "repository <path>/.git"
  std::vector<std::string> kept;     // each with why in brackets: "branch <name> (has commits of its own)"
};

CreationUndo undo_creation(const storage::CreationEntry& entry, const platform::CancelFlag& cancel);

// What stays of a creation whose kind no check was handed in for: whether
// its record names it cannot be told, so nothing of it is undone and its row
// stays. "<path> (…)", the form of the kept items.
std::string describe_unchecked_creation(const storage::CreationEntry& entry);

}  // namespace brindlemoor::git
