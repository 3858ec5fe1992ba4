#pragma once
// The built-in terminal profiles that a new workspace's first tab may open:
// the four shells and the agent programs offered for new terminals, each
// with its display name and whether its program is found on this computer.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "workspaces/terminal_profiles.hpp"

namespace brindlemoor::projects {

struct BuiltinTerminalProfile {
  std::string_view id;  // also the kind's word
  workspaces::TerminalProfileKind kind;
  std::string_view name;
};

// Nineteen profiles, shells first. "custom" and the agents that are no longer
// offered ("gemini", "aider", "deepseek") have none.
std::span<const BuiltinTerminalProfile> builtin_terminal_profiles();

// One built-in profile as a request selects it.
struct TerminalProfileEntry {
  bool available = false;
  std::string identifier;  // as selected
  workspaces::TerminalProfileKind kind = workspaces::TerminalProfileKind::powershell;
  std::string name;
};

// The program file name that a profile kind word runs ("cursor-agent" for
// "cursor"); none for the shells, "custom" and words that are no agent.
std::optional<std::string_view> profile_kind_program_name(std::string_view kind_word);

// The profile of an identifier compared exactly (letter case and spaces
// count), available unless it runs a program that PATH does not hold; any
// other identifier is INVALID_ARGUMENT.
std::expected<TerminalProfileEntry, ipc::CommandError> describe_terminal_profile(std::string_view identifier);

}  // namespace brindlemoor::projects
