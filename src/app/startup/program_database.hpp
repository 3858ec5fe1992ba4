#pragma once
// The database as the program opens it. Storage knows no subsystem's table:
// the steps that end the work an earlier process left running, and the
// checks by which each subsystem tells when a kind of journalled creation it
// makes counts as done, are handed in from here, above them all.

#include "storage/opening/open_database.hpp"
#include "storage/space_and_recovery/creation_done_checks.hpp"

#include <filesystem>

namespace brindlemoor::app {

// open_database with the program's recovery steps: the runs, the checks of
// their verifications, the tasks rolled up from their runs as the runs'
// recovery left them, the team runs and the threads.
storage::StorageResult<storage::OpenedDatabase> open_program_database(const std::filesystem::path& data_folder);

// Every kind the program journals, each with its owner's check; a kind
// without one is never undone at the start.
storage::CreationDoneChecks program_creation_checks();

}  // namespace brindlemoor::app
