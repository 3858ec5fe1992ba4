#pragma once
// Whether each installed agent program offers the non-interactive interface
// the system drives: from its version and help texts to one record with a
// finding, a sentence that explains it, one that says what to do, and the
// version. Running the programs is the caller's; this only reads their output.

#include "agents/agent_detection.hpp"
#include "agents/agent_kind.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

enum class AgentCompatibility : std::uint8_t { ready, incompatible, unknown, missing };

std::string_view agent_compatibility_text(AgentCompatibility compatibility);

struct AgentDiagnosis {
  AgentKind agent = AgentKind::Codex;
  std::string checked_at;
  AgentCompatibility compatibility = AgentCompatibility::missing;
  std::string detail;
  std::uint64_t hibernated_bytes = 0;
  std::uint64_t hibernated_runs = 0;
  std::optional<std::string> remediation;
  std::optional<std::string> version;
};

// Runs the program with the arguments and gives everything it printed, or
// none when it could not be run.
using CliProbe = std::function<std::optional<std::string>(const std::filesystem::path& program,
                                                          std::span<const std::string_view> args)>;

// The record of one detected agent. A missing agent runs nothing; an
// installed one runs its version probe and then its help probe.
AgentDiagnosis diagnose_detected_agent(const DetectedAgent& agent, const std::string& checked_at,
                                       const CliProbe& probe);

// {"agent","checkedAt","compatibility","detail","hibernatedBytes","hibernatedRuns","remediation","version"}
nlohmann::ordered_json write_agent_diagnosis(const AgentDiagnosis& diagnosis);

}  // namespace brindlemoor::agents
