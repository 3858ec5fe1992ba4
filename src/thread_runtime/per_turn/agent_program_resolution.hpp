#pragma once
// How a thread turn starts an agent program: the program itself, or a script
// interpreter with the agent's entry script first. Only the file system and
// PATH are consulted; nothing is started or written.
//
// On Linux the interpreters are `node` and `bun`. A program with the execute
// permission is started directly: the kernel runs the interpreter of a `#!`
// script itself, as npm's links to agent scripts expect.

#include "agents/manifest/agent_launch_facts.hpp"
#include "records/agent_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brindlemoor::thread_runtime {

// An agent kind whose manifest row runs thread turns one process per turn
// (`ThreadTurnForm::generic`); its turn program is that row's. The short
// names serve callers that name one agent.
struct ThreadAgentKind {
  constexpr ThreadAgentKind(agents::AgentKind kind) : agent(kind) {}

  agents::AgentKind agent;

  static constexpr agents::AgentKind cursor = agents::AgentKind::Cursor;
  static constexpr agents::AgentKind droid = agents::AgentKind::Droid;
  static constexpr agents::AgentKind grok = agents::AgentKind::GrokBuild;
  static constexpr agents::AgentKind antigravity = agents::AgentKind::Antigravity;
  static constexpr agents::AgentKind omp = agents::AgentKind::Omp;
  static constexpr agents::AgentKind command_code = agents::AgentKind::CommandCode;
  static constexpr agents::AgentKind pi = agents::AgentKind::Pi;
  static constexpr agents::AgentKind kilo = agents::AgentKind::Kilo;
};

struct ThreadAgentLaunch {
  std::filesystem::path program;
  // Empty, or the entry script; the agent's own arguments follow.
  std::vector<std::filesystem::path> leading_arguments;

  bool operator==(const ThreadAgentLaunch&) const = default;
};

enum class ThreadAgentLaunchFailure : std::uint8_t { not_launchable, runtime_missing };

// `facts` is the agent's manifest column; `search_path` is the PATH to search
// for the interpreter; none searches nothing.
std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    const agents::TurnProgram& facts, const std::filesystem::path& program,
    std::optional<std::string_view> search_path);

// The same with this process's PATH.
std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    const agents::TurnProgram& facts, const std::filesystem::path& program);

// The same for the agent's own manifest row.
std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    ThreadAgentKind kind, const std::filesystem::path& program, std::optional<std::string_view> search_path);

// The same with this process's PATH.
std::expected<ThreadAgentLaunch, ThreadAgentLaunchFailure> resolve_thread_agent_launch(
    ThreadAgentKind kind, const std::filesystem::path& program);

// A file (links followed), not a folder, whose extension is no script or
// shortcut extension (js, sh, bat, cmd, com, lnk, ps1, zsh, vbs, wsf, bash,
// fish, in any letter case).
bool is_directly_launchable_program(const std::filesystem::path& program);

// An absent text passes; a present one must be 1 to `max_bytes` bytes
// without NUL, CR or LF.
bool check_single_line_launch_text(const std::optional<std::string_view>& text, std::size_t max_bytes);

}  // namespace brindlemoor::thread_runtime
