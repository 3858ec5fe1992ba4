#pragma once
// Model lists read from the output of an agent program's listing command or
// help text, for the agents that have no service mode to ask.

#include "agents/launch/agent_launch_command.hpp"
#include "records/agent_kind.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::agents {

inline constexpr std::chrono::seconds model_listing_time_limit{30};
inline constexpr std::uint64_t max_model_listing_bytes = 4 * 1024 * 1024;

// The text without terminal escape sequences: ESC "[" up to and including
// the first character from "@" to "~", or ESC and the one character after it.
std::string strip_ansi_from_cli_output(std::string_view text);

// The standard output of the command run in `folder` with NO_COLOR "1" (the
// command's own environment is not applied), when it exited with 0 within
// 30 seconds and neither stream passed 4 MiB; none otherwise.
std::optional<std::string> run_model_listing_command(const AgentLaunchCommand& command,
                                                     const std::filesystem::path& folder);

// The output as the parsers read it: escape sequences removed, split at line
// feeds, each line trimmed of white space.
std::vector<std::string> model_listing_lines(std::string_view output);

// OpenCode and Kilo: one "provider/model" per line; sorted.
std::vector<std::string> parse_line_models(const std::vector<std::string>& lines);

// Cursor, Command Code, Pi, Grok and Antigravity: their text tables, in the
// order of appearance.
std::vector<std::string> parse_text_table_models(AgentKind kind, const std::vector<std::string>& lines);

// Oh My Pi: the first JSON line with a `models` member, as "provider/id".
std::vector<std::string> parse_json_line_models(const std::vector<std::string>& lines);

// Droid: the first words of the lines between "Available Models:" and
// "Model details:" (or the next heading once a model was read).
std::vector<std::string> parse_droid_help_models(const std::vector<std::string>& lines);

}  // namespace brindlemoor::agents
