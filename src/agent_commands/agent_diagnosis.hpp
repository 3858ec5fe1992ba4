#pragma once
// Whether each installed agent program offers the non-interactive interface
// the system drives: from its version and help texts to one record with a
// finding, a sentence that explains it, one that says what to do, and the
// version. `run_agent_diagnosis` runs every detected program for it.

#include "agents/detection/agent_detection.hpp"
#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"
#include "support/json/tag.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::support {
template <class R>
class RecordReader;
}  // namespace brindlemoor::support

namespace brindlemoor::agents {

enum class AgentCompatibility : std::uint8_t { ready, incompatible, unknown, missing };

inline constexpr std::array<std::string_view, 4> agent_compatibility_words{"ready", "incompatible", "unknown",
                                                                           "missing"};
constexpr std::span<const std::string_view> enum_names(support::Tag<AgentCompatibility>) {
  return agent_compatibility_words;
}

struct AgentDiagnosis {
  AgentKind agent = AgentKind::Codex;
  std::string checked_at;
  AgentCompatibility compatibility = AgentCompatibility::missing;
  std::string detail;
  std::uint64_t hibernated_bytes = 0;
  std::uint64_t hibernated_runs = 0;
  std::optional<std::string> remediation;
  std::optional<std::string> version;
  bool operator==(const AgentDiagnosis&) const = default;
};
const support::RecordReader<AgentDiagnosis>& record_reader(support::Tag<AgentDiagnosis>);

// Runs the program with the arguments and gives everything it printed, or
// none when it could not be run.
using CliProbe = std::function<std::optional<std::string>(const std::filesystem::path& program,
                                                          std::span<const std::string_view> args)>;

// The record of one detected agent. A missing agent runs nothing; an
// installed one runs its version probe and then its help probe.
AgentDiagnosis diagnose_detected_agent(const DetectedAgent& agent, const std::string& checked_at,
                                       const CliProbe& probe);

// The records of the agents, in their order. Every probe of every installed
// agent runs side by side with the others, each under its own time limit, so
// the whole takes about as long as the slowest program, not as all together.
std::vector<AgentDiagnosis> diagnose_detected_agents(std::span<const DetectedAgent> agents,
                                                     const std::string& checked_at, const CliProbe& probe);

// {"agent","checkedAt","compatibility","detail","hibernatedBytes","hibernatedRuns","remediation","version"}
nlohmann::ordered_json write_agent_diagnosis(const AgentDiagnosis& diagnosis);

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

}  // namespace brindlemoor::agents
