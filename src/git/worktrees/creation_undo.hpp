#pragma once
// Taking back what a journalled creation made when no record came to name
// it: the worktree (a locked one too), its folder and its branch, or a plain
// folder. Only what the program can be sure it made goes: a worktree with
// changes, a branch with commits of its own, a folder holding anything but
// Git's link, or something that is no worktree of the repository stays. An
// apply cut short is only named, with the checkpoint that holds the
// workspace as it was before it.

#include "platform/process/cancel_flag.hpp"
#include "storage/creation_journal.hpp"

#include <string>
#include <vector>

namespace brindlemoor::git {

struct CreationUndo {
  std::vector<std::string> removed;  // "worktree <path>", "branch <name>", "folder <path>"
  std::vector<std::string> kept;     // each with why in brackets: "branch <name> (has commits of its own)"
};

CreationUndo undo_creation(const storage::CreationEntry& entry, const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
