#pragma once
// Older builds wrote more per stored row of a run's output and events, and
// of a thread's events, than the row itself: triggers that moved the run's
// details_revision with every row, and a second index on the (run or thread,
// sequence) columns that the table's UNIQUE index already holds. This drops
// them from such a database.

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Runs at every start-up within the schema migration; dropping what is not
// there changes nothing and writes nothing.
StorageResult<void> drop_per_row_writes(Connection& connection);

}  // namespace brindlemoor::storage
