#pragma once
// Turns a stored agent run into something a terminal can start: the checked
// prompt and options, the program with its run arguments, its environment
// and the MCP configuration (files written into the worktree, or extra
// arguments and variables); OpenCode's private folders; the structured-output
// schema file; and the terminal launch request. Nothing here touches the
// database. Failures are small codes, which the run's failure report words.

#include "agents/launch/launch_environment.hpp"
#include "agents/launch/run_command_line.hpp"
#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "records/agent_kind.hpp"
#include "records/run_records.hpp"
#include "terminals/launch/launch_request.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::runs {

// The command is invalid (a refused prompt, option, entry or argument list).
inline constexpr std::uint8_t run_command_invalid = 0;
// The agent cannot be started (no adapter, or its program is not found).
inline constexpr std::uint8_t run_command_unstartable = 1;
// A file operation failed.
inline constexpr std::uint8_t run_files_failed = 4;

struct AgentRunCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  // The MCP files written into the worktree; releasing the last handle puts them back.
  std::optional<agents::ConfigFileGuard> config_guard;
};

struct RunOutputFiles {
  std::filesystem::path final_output;
  std::filesystem::path schema;
};

// Checks the prompt (3 to 20000 bytes after trimming, no NUL, one the kind
// can be handed) and the options, builds the run arguments, the program and
// environment through the terminal profile launch, adds the MCP
// configuration around the prompt and the output schema's arguments right
// before it, and then puts the prompt into the kind's form. Nothing is
// written for a refused command.
std::expected<AgentRunCommand, std::uint8_t> build_agent_run_command(
    agents::AgentKind kind, const std::string& prompt, const agents::AgentRunCommandOptions& options, bool resume,
    bool read_only, bool full_access, const agents::LaunchEnvironment& launch_environment,
    const agents::McpServerEntry& entry, const std::optional<RunOutputFiles>& output_files = std::nullopt);

// A sign-in text OpenCode may be handed unchanged: 1 to 32768 bytes, no NUL,
// exactly one JSON object with nothing but JSON white space around it.
bool is_valid_opencode_auth_content(std::string_view text);

// The text of a folder handed to a run in an environment variable; none when
// the path is not valid UTF-8.
std::optional<std::string> path_to_env_value(std::filesystem::path path);

// OpenCode's private data, state and cache folders under
// "<data>/opencode-runs/<run id>", and its sign-in carried over from
// the sign-in variable or file its manifest row names. Gives 2 on
// success, 0 for an unusable input or file, 1 for a file-system failure.
std::uint8_t prepare_opencode_run_environment(std::map<std::string, std::string>& environment,
                                              const std::filesystem::path& data_folder, std::string_view run_id,
                                              const std::map<std::string, std::string>& process_environment);

// Writes the schema (pretty-printed, at most 65536 bytes) as
// "brindlemoor-output-schema.json" in the session folder and removes a stale
// "brindlemoor-final-output.json". None without a schema; 0 for a schema
// that is not an object or too long, 4 when a file operation fails or a
// folder or link stands where a file belongs.
std::expected<std::optional<RunOutputFiles>, std::uint8_t> write_run_output_schema(
    const std::optional<nlohmann::json>& schema, const std::filesystem::path& session_folder);

// The hidden 500 x 200 terminal of the run, keyed "agent-run:<run id>"; it
// takes the command (and its guard) over.
terminals::TerminalLaunchRequest build_agent_run_terminal_request(const AgentRun& run,
                                                                  const std::filesystem::path& worktree,
                                                                  AgentRunCommand command, bool full_access);

struct AgentRunStartFailureKind {
  std::string_view stage;
  std::string_view code;
  bool operator==(const AgentRunStartFailureKind&) const = default;
};

// The failure to report when the run's terminal could not be started.
AgentRunStartFailureKind agent_run_terminal_failure_kind(std::string_view terminal_error_code);

}  // namespace brindlemoor::runs
