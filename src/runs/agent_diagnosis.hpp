#pragma once
// `phase_seven_diagnose_agents`: every catalogue agent found on PATH now
// (the discovery cache is emptied first) is asked for its version and its
// help text, and judged by the interface entries its adapter needs.

#include "agents/agent_diagnosis.hpp"
#include "ipc/command_error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::runs {

inline constexpr std::chrono::seconds agent_cli_probe_time_limit{15};
inline constexpr std::uint64_t max_agent_cli_probe_bytes = 0x400000;

// Standard output, a line feed and standard error of one run in `folder`
// with NO_COLOR "1", whether it exited with 0 or not and whether it ran into
// the time limit or not; none when the program could not be started.
std::optional<std::string> run_agent_cli_probe(const std::filesystem::path& program,
                                               std::span<const std::string_view> args,
                                               const std::filesystem::path& folder);

// One record per catalogue agent, in catalogue order, all with one
// "checkedAt"; OPERATION_FAILED when the current folder cannot be read.
std::expected<std::vector<agents::AgentDiagnosis>, ipc::CommandError> run_agent_diagnosis();

}  // namespace brindlemoor::runs
