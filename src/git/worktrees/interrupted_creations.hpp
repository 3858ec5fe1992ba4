#pragma once
// The start's look at the creation journal: what a killed program was making
// is finished (its record names it: only the row goes) or undone, the lock
// files its Git left where it ran are removed, and the start says in one
// line what went and what stayed. Its cost is the
// journal's rows: no repository is looked at that no row names. Rows of
// configuration files are left to the agents' sweep.

#include "platform/process/cancel_flag.hpp"
#include "storage/space_and_recovery/creation_done_checks.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace brindlemoor::git {

struct CreationSweep {
  std::size_t rows = 0;
  std::size_t named = 0;  // rows whose record names what they made
  std::vector<std::string> removed;
  std::vector<std::string> kept;  // each with why
};

// Each row is judged by its kind's check among `checks`, which the owners of
// the kinds hand in at set-up. Every row is settled once looked at, whatever
// stayed: what stays is named in the start's line, and a later start could
// not judge it any better. Only a row whose kind has no check stays, named.
storage::StorageResult<CreationSweep> finish_interrupted_creations(storage::DatabaseHandle& handle,
                                                                   storage::CreationDoneChecks checks,
                                                                   const platform::CancelFlag& cancel);

// The start's one line, without a line break; empty when there were no rows.
std::string describe_creation_sweep(const CreationSweep& sweep);

}  // namespace brindlemoor::git
