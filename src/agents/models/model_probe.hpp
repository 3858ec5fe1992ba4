#pragma once
// Asks Codex, Claude Code, GitHub Copilot CLI or Cline for its models in its
// machine-readable service mode: the program runs in a job of its own in the
// discovery folder, exchanges a few messages under one deadline and is
// always ended afterwards.

#include "agents/launch/agent_launch_command.hpp"
#include "records/agent_kind.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::agents {

inline constexpr std::chrono::seconds model_probe_deadline{25};

// The service-mode arguments of the four probed kinds; empty for the others.
std::vector<std::string> model_probe_arguments(AgentKind kind);

// The models the program reports (an empty list is an answer too), or none
// when no usable answer came within the deadline. `command` is the launch
// command of the program with model_probe_arguments(kind); the child gets
// its environment without CLAUDECODE and with NO_COLOR "1", and its standard
// error is discarded.
std::optional<std::vector<std::string>> probe_agent_models(AgentKind kind, const AgentLaunchCommand& command,
                                                           const std::filesystem::path& folder,
                                                           std::chrono::milliseconds deadline = model_probe_deadline);

}  // namespace brindlemoor::agents
