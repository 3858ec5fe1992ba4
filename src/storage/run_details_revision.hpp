#pragma once
// A run's details_revision, which a reader that kept what it made of a run's
// output and events compares to tell whether they moved, by the run's row
// alone.

#include <string_view>

#include "storage/database.hpp"

namespace brindlemoor::storage {

// Moves the run's details_revision. Every writer of a run's output or events
// calls it in the transaction of its write, once for the rows it appended
// and once for a trim that removed any: a write of the run's row per batch,
// never one per row. A run that is gone is no failure (nothing to move).
StorageResult<void> move_run_details_revision(Connection& connection, std::string_view run_id);

}  // namespace brindlemoor::storage
