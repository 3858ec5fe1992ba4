#pragma once
// Where a project's or a project workspace's creation journals the
// repository, worktree or folder it is about to make, notes each step once
// made, and holds the row until the project's or workspace's row names it.

#include <expected>
#include <functional>
#include <optional>

#include "git/worktrees/journalled_creation.hpp"
#include "ipc/command_error.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

namespace brindlemoor::projects {

struct CreationJournal {
  storage::DatabaseHandle& database;
  std::optional<git::JournalledCreation>& row;

  // The entry's row, written before anything is made; a failure to write it
  // is the workspace storage error, and nothing may be made then.
  std::expected<void, ipc::CommandError> begin(storage::CreationEntry entry) const;
  // The step has succeeded; a failure to note it is the workspace storage
  // error, and the creation fails (its undo still knows the step).
  std::expected<void, ipc::CommandError> note(storage::CreationStep step) const;
  // The same, for add_worktree_on_new_branch: false when it could not be noted.
  std::function<bool(storage::CreationStep)> noter() const;
};

}  // namespace brindlemoor::projects
