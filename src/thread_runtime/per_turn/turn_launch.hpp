#pragma once
// The command line and configuration of one turn of a per-turn agent, built
// and checked before anything is started: Claude Code, OpenCode, and the
// generic command-line agents that differ only in their flags and their
// MCP configuration channel.
//
// The user's message is always the last argument, in the form the agent's
// manifest row names (after "--", behind a leading space for an agent that
// refuses "--", or right after the flag whose value it is), so that a message
// such as "--help" is never read as a flag; an agent that would read it so
// refuses it. A model, effort or session value beginning with "-" is refused.
// Antigravity alone carries its message inside "--print=...".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/mcp/mcp_server_entry.hpp"
#include "records/agent_kind.hpp"
#include "thread_runtime/per_turn/turn_process.hpp"

namespace brindlemoor::thread_runtime {

// What one turn is started with.
struct TurnRequest {
  agents::AgentKind kind = agents::AgentKind::Claude;
  std::filesystem::path program;   // the agent program the runtime was started with
  std::filesystem::path worktree;  // canonical
  std::string thread_id;
  std::optional<std::string> provider_id;  // OpenCode's model provider
  std::string message;
  std::optional<std::string> model;       // already filtered by the agent's capabilities
  std::optional<std::string> effort;      // likewise
  std::optional<std::string> session_id;  // the agent's conversation to resume
  bool yolo = false;
  std::optional<std::uint8_t> read_only_action;       // an editor action: this turn must not change files
  std::optional<agents::McpServerEntry> bridge;       // the browser bridge and plug-in servers
  std::optional<std::filesystem::path> skill_folder;  // OpenCode's skills of this turn
  agents::EnvironmentMap environment;                 // the isolated runtime's variables and the terminal ones
};

// The sentence the thread fails with when the turn cannot be built.
using TurnLaunchResult = std::expected<TurnLaunch, std::string>;

inline constexpr std::size_t claude_message_bytes = 524'288;
inline constexpr std::size_t opencode_message_bytes = 131'072;
inline constexpr std::size_t generic_message_bytes = 524'288;

TurnLaunchResult build_claude_turn_launch(TurnRequest request);
TurnLaunchResult build_opencode_turn_launch(TurnRequest request);
TurnLaunchResult build_generic_turn_launch(TurnRequest request);

// The sentence of a turn whose built launch could not be started.
std::string_view turn_start_failure_text(TurnFamily family);

// 1 to 256 bytes of ASCII letters, digits, "-", ".", ":" and "_", not
// beginning with "-": a session id OpenCode and the generic agents resume.
bool is_resumable_session_id(std::string_view id);

// The Claude Code failures a turn start reports, by code.
enum class ClaudeThreadError : std::uint8_t {
  executable_unavailable,
  worktree_unavailable,
  invalid_session,
  conflicting_session_options,
  prompt_too_long,
  browser_configuration_too_long,
  browser_configuration_invalid,
  stream_message_too_long,
  invalid_json,
  invalid_text,
  transport_unavailable,
  transport_closed,
};
std::string_view claude_thread_error_text(ClaudeThreadError error);

}  // namespace brindlemoor::thread_runtime
