#pragma once
// Where a project workspace's creation journals the worktree or folder it is
// about to make, and the row it then holds until the workspace's row names it.

#include <expected>
#include <optional>

#include "git/worktrees/journalled_creation.hpp"
#include "ipc/command_error.hpp"
#include "storage/creation_journal.hpp"

namespace brindlemoor::projects {

struct CreationJournal {
  storage::DatabaseHandle& database;
  std::optional<git::JournalledCreation>& row;

  // The entry's row, written before anything is made; a failure to write it
  // is the workspace storage error, and nothing may be made then.
  std::expected<void, ipc::CommandError> begin(storage::CreationEntry entry) const;
};

}  // namespace brindlemoor::projects
