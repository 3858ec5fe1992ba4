#pragma once
// One creation's journal row, held from just before the first thing is made
// outside the database until the record that names it is stored. Each step
// is noted once it has succeeded; a creation that fails undoes, where it
// fails and under its own cancel flag, what its notes show it made. One that
// is killed, or dropped without either, leaves the row to the next start.
//
//   auto journal = JournalledCreation::begin(database, checks, entry);   // before anything is made
//   ... make a step; journal->note(step); ...; store the record ...
//   journal->settle();                                                   // the record names it now
//   // on a failure: journal->undo(cancel);

#include "git/worktrees/creation_undo.hpp"
#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "storage/space_and_recovery/creation_done_checks.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace brindlemoor::git {

class JournalledCreation {
 public:
  // `checks`, the owner's, say when the entry's kind counts as done; they
  // must outlive the creation.
  static storage::StorageResult<JournalledCreation> begin(storage::DatabaseHandle& database,
                                                          storage::CreationDoneChecks checks,
                                                          storage::CreationEntry entry);

  JournalledCreation(JournalledCreation&& other) noexcept;
  JournalledCreation& operator=(JournalledCreation&&) = delete;
  JournalledCreation(const JournalledCreation&) = delete;
  JournalledCreation& operator=(const JournalledCreation&) = delete;
  // Leaves a row neither settled nor undone to the next start: no Git runs
  // on whatever thread unwinds, with no way to cut it short.
  ~JournalledCreation() = default;

  // The step has succeeded. Kept in memory even when the row cannot be
  // written, so that the undo of this program still takes it back.
  storage::StorageResult<void> note(storage::CreationStep step);
  // The record that names what was made is committed: only the row goes.
  void settle();
  // The creation failed: what the notes show it made goes (as far as it
  // holds nothing of anyone's and no record names it), then the row. An
  // undo cut short by `cancel`, or whose record cannot be read or has no
  // check among the owner's, leaves the row to the next start.
  CreationUndo undo(const platform::CancelFlag& cancel);
  // The same for a creation that failed after its record came to name it,
  // where the record stays to tell of the failure (a run that failed to
  // start): the record is not asked.
  CreationUndo take_back(const platform::CancelFlag& cancel);

  const storage::CreationEntry& entry() const { return entry_; }

 private:
  JournalledCreation(storage::DatabaseHandle& database, storage::CreationDoneChecks checks,
                     storage::CreationEntry entry)
      : database_(&database), checks_(checks), entry_(std::move(entry)) {}

  // The row goes after the undo, unless `cancel` may have cut it short.
  CreationUndo let_go(CreationUndo undone, const platform::CancelFlag& cancel);

  storage::DatabaseHandle* database_;  // null once settled, undone or left
  storage::CreationDoneChecks checks_;
  storage::CreationEntry entry_;
};

// The journal for add_git_worktree of an agent's worktree (a thread's, a
// run's or a team run's, named by the row of `owner_id`), held in `journal`
// once begun, its empty folders taken back up to `worktrees_root`.
WorktreeJournal journal_worktree_into(std::optional<JournalledCreation>& journal, storage::DatabaseHandle& database,
                                      storage::CreationDoneChecks checks, storage::CreationKind kind,
                                      std::string owner_id, const std::filesystem::path& repository,
                                      const std::filesystem::path& worktrees_root);

// Undoes the journalled creation, if one was begun, and lets it go.
void undo_journalled(std::optional<JournalledCreation>& journal, const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
