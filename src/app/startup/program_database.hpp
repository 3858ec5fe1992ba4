#pragma once
// The database as the program opens it. Storage knows no subsystem's table:
// the steps that end the work an earlier process left running are handed in
// here, from the subsystems that own them.

#include "storage/opening/open_database.hpp"

#include <filesystem>

namespace brindlemoor::app {

// open_database with the program's recovery steps: the runs, the checks of
// their verifications, the tasks rolled up from their runs as the runs'
// recovery left them, the team runs and the threads.
storage::StorageResult<storage::OpenedDatabase> open_program_database(const std::filesystem::path& data_folder);

}  // namespace brindlemoor::app
