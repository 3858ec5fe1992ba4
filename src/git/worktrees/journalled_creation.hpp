#pragma once
// One creation's journal row, held from just before the first thing is made
// outside the database until the record that names it is stored. A creation
// that fails takes back what it made before its row goes; one that is killed
// leaves the row to the next start.
//
//   auto journal = JournalledCreation::begin(database, entry);   // before Git runs
//   ... git worktree add ...; store the record ...
//   journal->settle();                                           // the record names it now
//   // returning without settle() undoes what the entry names

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "storage/creation_journal.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace brindlemoor::git {

class JournalledCreation {
 public:
  static storage::StorageResult<JournalledCreation> begin(storage::DatabaseHandle& database,
                                                          storage::CreationEntry entry);

  JournalledCreation(JournalledCreation&& other) noexcept;
  JournalledCreation& operator=(JournalledCreation&&) = delete;
  JournalledCreation(const JournalledCreation&) = delete;
  JournalledCreation& operator=(const JournalledCreation&) = delete;
  // Undoes, unless settled.
  ~JournalledCreation();

  // The record that names what was made is committed: only the row goes.
  void settle();
  // The creation failed: what it made goes (as far as it surely is the
  // program's and no record names it), then the row.
  void undo();

  const storage::CreationEntry& entry() const { return entry_; }

 private:
  JournalledCreation(storage::DatabaseHandle& database, storage::CreationEntry entry)
      : database_(&database), entry_(std::move(entry)) {}

  storage::DatabaseHandle* database_;  // null once settled or undone
  storage::CreationEntry entry_;
};

// The hook for add_git_worktree that journals an agent's worktree (a thread's
// or a run's, named by the row of `owner_id`) into `journal`, its empty
// folders taken back up to `worktrees_root`.
BeforeWorktreeAdd journal_worktree_into(std::optional<JournalledCreation>& journal, storage::DatabaseHandle& database,
                                        storage::CreationKind kind, std::string owner_id,
                                        const std::filesystem::path& repository,
                                        const std::filesystem::path& worktrees_root);

}  // namespace brindlemoor::git
