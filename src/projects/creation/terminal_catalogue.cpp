#include "projects/creation/terminal_catalogue.hpp"

#include <algorithm>

#include "agents/launch/launch_programs.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

using workspaces::TerminalProfileKind;

std::expected<TerminalProfileEntry, ipc::CommandError> describe_terminal_profile(std::string_view identifier) {
  const auto profiles = agents::builtin_terminal_profiles();
  const auto profile = std::ranges::find(profiles, identifier, &agents::BuiltinTerminalProfile::id);
  if (profile == profiles.end()) return std::unexpected(workspaces::errors::desktop_request_invalid());
  const auto words = enum_names(support::Tag<TerminalProfileKind>{});
  const auto kind = static_cast<TerminalProfileKind>(std::ranges::find(words, profile->id) - words.begin());
  const bool available = !profile->runs_agent || agents::find_program_on_path(profile->command).has_value();
  return TerminalProfileEntry{available, std::string(identifier), kind, std::string(profile->name)};
}

}  // namespace brindlemoor::projects
