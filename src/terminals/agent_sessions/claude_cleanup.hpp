#pragma once
// After the application has ended, its clean-up asks Claude Code to stop the
// background workers that the run's Claude terminals owned, going through
// the shutdown-ownership records those terminals left in the run's clean-up
// folder. Nothing here ever stops on an error: each worker that could not be
// stopped is reported with one line, and the next one follows.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

struct ClaudeCleanupLimits {
  // Entries of the records folder looked at; the rest stay for a later look.
  std::size_t max_records = 1024;
  // All stops together, from the moment the folder is listed; workers after
  // it are reported without an attempt.
  std::chrono::milliseconds overall = std::chrono::seconds(15);
  // One stop command, never beyond the overall deadline; then it is killed.
  std::chrono::milliseconds per_stop = std::chrono::seconds(5);
};

// For each readable record of `records_folder` (a regular file holding a
// record that decodes): remembers the session it owns in the data folder's
// "claude-terminal-sessions" when its ownership file belongs there, runs
// "<program> stop <worker>" once for each owned worker of its configuration
// folder, and deletes the record. A record that does not read or decode
// stays. Each worker not stopped is reported on `errors` as
// "brindlemoor: could not stop owned Claude background session <worker>".
void stop_owned_claude_sessions(const std::filesystem::path& data_folder, const std::filesystem::path& records_folder,
                                std::ostream& errors, const ClaudeCleanupLimits& limits = {});

// A record is named after its terminal's id, so that the records of one
// terminal can be handled when its run ends, long before the application's.
std::string ownership_record_file_name(std::string_view terminal_id);
// The entries of `records_folder` named after that terminal id.
std::vector<std::filesystem::path> list_ownership_records_of(const std::filesystem::path& records_folder,
                                                             std::string_view terminal_id);

// As stop_owned_claude_sessions, for these entries only, all stops ending by `deadline`.
void stop_owned_claude_sessions_of(const std::filesystem::path& data_folder,
                                   const std::vector<std::filesystem::path>& records, std::ostream& errors,
                                   const ClaudeCleanupLimits& limits, std::chrono::steady_clock::time_point deadline);

}  // namespace brindlemoor::terminals
