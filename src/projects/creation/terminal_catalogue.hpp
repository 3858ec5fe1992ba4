#pragma once
// The built-in terminal profiles that a new workspace's first tab may open:
// the four shells and the agent programs offered for new terminals, each
// with its display name and whether its program is found on this computer.

#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::projects {

// One built-in profile as a request selects it.
struct TerminalProfileEntry {
  bool available = false;
  std::string identifier;  // as selected
  workspaces::TerminalProfileKind kind = workspaces::TerminalProfileKind::powershell;
  std::string name;
};

// The profile of an identifier compared exactly (letter case and spaces
// count), available unless it runs a program that PATH does not hold; any
// other identifier is INVALID_ARGUMENT.
std::expected<TerminalProfileEntry, ipc::CommandError> describe_terminal_profile(std::string_view identifier);

}  // namespace brindlemoor::projects
