#pragma once
// The snapshot's recent tasks read after a commit, doing only the work for
// what the commit changed.

#include "storage/database.hpp"
#include "workspaces/snapshot/shared_task_list.hpp"

namespace brindlemoor::workspaces {

// The recent tasks with their runs' output and events, as
// load_recent_tasks_batch reads them. `before` is the list read last from the
// same database: a task read from the same rows is taken from it whole, and a
// run keeps the output and events it had there that did not move (see
// attach_run_output_and_events_since); only the rest are read and written.
// Under the caller's read transaction.
storage::StorageResult<SharedTaskList> read_recent_task_list(storage::Connection& connection,
                                                             const SharedTaskList& before);

}  // namespace brindlemoor::workspaces
