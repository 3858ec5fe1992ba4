#pragma once
// How each agent kind is handed its MCP servers on the command line or in
// its environment. The kinds that read a configuration file in their working
// folder are served by workspace_mcp_files.hpp.

#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "records/agent_kind.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::agents {

enum class McpDelivery : std::uint8_t {
  // add_mcp_config_arguments: codex, claude, opencode, kilo.
  arguments_and_environment,
  // build_inline_mcp_arguments: copilot, goose, amp.
  inline_arguments,
  // write_agent_mcp_config_files: gemini, cline, cursor, droid, grok,
  // antigravity, omp, command-code, pi.
  configuration_files,
  // aider, deepseek.
  unsupported,
};

McpDelivery mcp_delivery(AgentKind kind);

// Codex, claude, opencode and kilo only. Sets the browser environment and
// the MCP server environment (bearer tokens included) in `environment`, adds
// the kind's arguments or configuration variable, and puts the trailing
// argument (the prompt) back where the kind wants it: before the MCP
// arguments for claude, last for the others. `base_environment` is what the
// agent would otherwise inherit (opencode merges into its
// OPENCODE_CONFIG_CONTENT). On failure `arguments` and `environment` may hold
// partial changes and are to be discarded; the trailing argument is dropped.
std::expected<void, McpConfigError> add_mcp_config_arguments(AgentKind kind, std::vector<std::string>& arguments,
                                                             EnvironmentMap& environment, const McpServerEntry& entry,
                                                             const EnvironmentMap& base_environment,
                                                             std::optional<std::string> trailing_argument = {});

// Merges the servers into the KILO_CONFIG_CONTENT of `environment` (a value
// that is not a JSON object or null fails), then sets the MCP server
// environment.
std::expected<void, McpConfigError> add_kilo_mcp_config_env(const McpServerEntry& entry, EnvironmentMap& environment);

// Copilot, goose and amp only: the extra arguments. The caller appends them
// and then sets build_mcp_server_environment in the agent's environment.
std::expected<std::vector<std::string>, McpConfigError> build_inline_mcp_arguments(AgentKind kind,
                                                                                   const McpServerEntry& entry);

// The command and its arguments, each in POSIX single quotes, joined by one
// blank; none when the command is empty, a word holds NUL, CR or LF, or the
// text is longer than max_mcp_config_bytes.
std::optional<std::string> build_goose_extension_command(std::string_view command,
                                                         const std::vector<std::string>& arguments);

}  // namespace brindlemoor::agents
