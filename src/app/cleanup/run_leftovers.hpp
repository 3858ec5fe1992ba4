#pragma once
// What an agent run leaves in the data folder beyond its record goes when
// the run ends: its session folder when nothing was written there, and the
// shutdown-ownership records of its Claude terminal, whose background
// workers are stopped then rather than after the application has ended.

#include "support/threads/runtime.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace brindlemoor::app {

// On the announcing thread the run's records are picked out, so that a start
// of the run after its end keeps the record of that start; their workers are
// stopped on `blocking`, since a stop takes its time.
void remove_run_leftovers(const std::filesystem::path& data_folder,
                          const std::optional<std::filesystem::path>& records_folder, std::string_view run_id,
                          support::BlockingPool& blocking);

}  // namespace brindlemoor::app
