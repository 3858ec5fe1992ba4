#pragma once
// When a journalled creation counts as done: the record its owner keeps
// names what it made. The journal knows no table but its own, so each owner
// hands in, for the kinds it makes, the check that reads its record; a
// failing creation and the start's sweep ask the checks they were given.
//
//   constexpr std::array<CreationDoneCheck, 1> checks{{{CreationKind::thread_worktree, &thread_is_stored}}};
//   auto done = creation_counts_as_done(handle, checks, entry);  // none: no check for its kind

#include "storage/space_and_recovery/creation_journal.hpp"

#include <optional>
#include <span>

namespace brindlemoor::storage {

// Whether the owner's record names what the entry made.
using CountsAsDone = StorageResult<bool> (*)(Connection& connection, const CreationEntry& entry);

struct CreationDoneCheck {
  CreationKind kind;
  CountsAsDone counts_as_done;
};

// The checks an owner registers, or the union the program's set-up hands in.
using CreationDoneChecks = std::span<const CreationDoneCheck>;

// The entry's kind's check, run under the handle's lock; none when the kinds
// given have no check for it, and so nobody can tell whether it is done.
StorageResult<std::optional<bool>> creation_counts_as_done(DatabaseHandle& handle, CreationDoneChecks checks,
                                                           const CreationEntry& entry);

}  // namespace brindlemoor::storage
