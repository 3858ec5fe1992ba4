#pragma once
// The tasks a team run created, found by the run's id rather than among the
// newest tasks of the whole database: a long-lived run's first turns must be
// cancelled and cleaned up like its last ones.

#include <string_view>
#include <vector>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Every task whose team run id equals `team_run_id` byte for byte, newest
// first, each with its runs in the order they were created; the runs carry
// their row only (no output, events or verification). Takes the database
// lock itself. A row that does not decode fails the whole load.
StorageResult<std::vector<runs::AgentTask>> load_team_run_tasks(DatabaseHandle& handle, std::string_view team_run_id);

}  // namespace brindlemoor::storage
