#include "git/worktrees/journalled_creation.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace brindlemoor::git {

storage::StorageResult<JournalledCreation> JournalledCreation::begin(storage::DatabaseHandle& database,
                                                                     storage::CreationDoneChecks checks,
                                                                     storage::CreationEntry entry) {
  auto id = storage::record_creation(database, entry);
  if (!id) return std::unexpected(std::move(id.error()));
  entry.id = std::move(*id);
  return JournalledCreation(database, checks, std::move(entry));
}

JournalledCreation::JournalledCreation(JournalledCreation&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)), checks_(other.checks_), entry_(std::move(other.entry_)) {}

storage::StorageResult<void> JournalledCreation::note(storage::CreationStep step) {
  if (database_ == nullptr) {
    if (!entry_.steps) entry_.steps = storage::CreationSteps{};
    entry_.steps->add(step);
    return {};
  }
  return storage::note_creation_step(*database_, entry_, step);
}

void JournalledCreation::settle() {
  if (database_ == nullptr) return;
  // A row that cannot go now goes at the next start, which finds it named.
  static_cast<void>(storage::settle_creation(*database_, entry_.id));
  database_ = nullptr;
}

CreationUndo JournalledCreation::undo(const platform::CancelFlag& cancel) {
  if (database_ == nullptr) return {};
  // A failure reported after its record was written leaves a record that
  // names what was made: that stays. When the record cannot be read, or no
  // check of the owner's can read it, the row stays for the next start.
  const auto done = storage::creation_counts_as_done(*database_, checks_, entry_);
  if (!done || !done->has_value()) {
    if (done) fmt::print(stderr, "{}\n", describe_unchecked_creation(entry_));
    database_ = nullptr;
    return {};
  }
  return let_go(**done ? CreationUndo{} : undo_creation(entry_, cancel), cancel);
}

CreationUndo JournalledCreation::take_back(const platform::CancelFlag& cancel) {
  if (database_ == nullptr) return {};
  return let_go(undo_creation(entry_, cancel), cancel);
}

CreationUndo JournalledCreation::let_go(CreationUndo undone, const platform::CancelFlag& cancel) {
  if (cancel.is_set()) {
    database_ = nullptr;
    return undone;
  }
  settle();
  return undone;
}

WorktreeJournal journal_worktree_into(std::optional<JournalledCreation>& journal, storage::DatabaseHandle& database,
                                      storage::CreationDoneChecks checks, storage::CreationKind kind,
                                      std::string owner_id, const std::filesystem::path& repository,
                                      const std::filesystem::path& worktrees_root) {
  const auto begin = [&journal, &database, checks, kind, owner = std::move(owner_id), repository = repository.string(),
                      root = worktrees_root.string()](const WorktreePlan& plan) {
    auto begun = JournalledCreation::begin(database, checks,
                                           {.kind = kind,
                                            .owner_id = owner,
                                            .repository = repository,
                                            .path = plan.path.string(),
                                            .branch = plan.branch,
                                            .base_commit = plan.base_commit,
                                            .stop_folder = root});
    if (!begun) return false;
    journal.emplace(std::move(*begun));
    return true;
  };
  const auto made = [&journal](storage::CreationStep step) { return journal && journal->note(step).has_value(); };
  return {begin, made};
}

void undo_journalled(std::optional<JournalledCreation>& journal, const platform::CancelFlag& cancel) {
  if (!journal) return;
  static_cast<void>(journal->undo(cancel));
  journal.reset();
}

}  // namespace brindlemoor::git
