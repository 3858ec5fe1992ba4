#pragma once
// Waiting for the agent runs a team run launches, and reading the final
// answer an agent wrote to its session's final-output file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_final_output_bytes = 262144;
inline constexpr std::chrono::seconds agent_run_wait_limit{3600};

// Stopped: the waiting thread was asked to stop (the exit); the run is left
// as it stands.
enum class AgentWaitFailure : std::uint8_t { RunGone, DeadlinePassed, Storage, Stopped };

// Reads the run's status again at each announced run end until it is
// completed, failed or cancelled (a hibernated run has not ended), then
// loads the whole run. It only reads; the deadline runs on the monotonic
// clock.
std::expected<runs::AgentRun, AgentWaitFailure> wait_for_agent_run_end(
    storage::DatabaseHandle& database, std::string_view agent_run_id,
    std::chrono::steady_clock::duration limit = agent_run_wait_limit, std::stop_token stop = {});

// The answer in "agent-sessions/<run id>/brindlemoor-final-output.json" of
// the data folder, whole, when it is a regular file of at most 262144 bytes
// of UTF-8 that is not blank. The agent controls that folder: a link at any
// step, a folder, a FIFO or any other special file counts as absent, and is
// never followed or waited on.
std::optional<std::string> read_agent_final_output(const std::filesystem::path& data_dir,
                                                   std::string_view agent_run_id);

}  // namespace brindlemoor::team_commands
