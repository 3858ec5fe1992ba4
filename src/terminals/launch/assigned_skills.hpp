#pragma once
// The skills assigned to a terminal, handed to its agent program in the form
// that program reads: a file named by BRINDLEMOOR_SKILLS_FILE for every
// agent, and per agent a command-line option, a variable, an instructions
// file, a folder of skill files or a settings or plug-in file. Everything is
// written into the terminal's own folder and rewritten at each launch.

#include "agents/mcp/inline_configuration.hpp"
#include "ipc/command_error.hpp"
#include "terminals/launch/agent_terminal_context.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::terminals {

inline constexpr std::string_view skills_file_variable = "BRINDLEMOOR_SKILLS_FILE";
// Longest skills text passed on a command line.
inline constexpr std::size_t max_command_line_skills_bytes = 18'000;

// "terminal-capabilities/<id>" under the root, every character of the id
// other than an ASCII letter, digit or "-" replaced by "_".
std::filesystem::path terminal_capability_folder(const std::filesystem::path& capabilities_root,
                                                 std::string_view terminal_id);

// 1 to 64 bytes of lower-case ASCII words and digits joined by single "-".
bool is_valid_skill_slug(std::string_view slug);

// Replaces the folder with one "<slug>/SKILL.md" per skill.
// INVALID_TERMINAL_REQUEST for a bad slug or an empty body,
// TERMINAL_OPERATION_FAILED when the files cannot be written.
std::expected<void, ipc::CommandError> write_skill_folders(const std::filesystem::path& folder,
                                                           const std::vector<AssignedSkill>& skills);

using agents::add_opencode_skills_path;

// The parts between commas, trimmed, empty ones dropped.
std::vector<std::string> split_comma_list(std::string_view text);

// Writes the context's assigned skills text (which must be present) for the
// kind and adds what the agent reads to the arguments and the environment.
std::expected<void, ipc::CommandError> write_assigned_skills(
    workspaces::TerminalProfileKind kind, std::string_view terminal_id, const std::filesystem::path& capabilities_root,
    std::vector<std::string>& args, std::map<std::string, std::string>& environment, AgentTerminalContext& context);

}  // namespace brindlemoor::terminals
