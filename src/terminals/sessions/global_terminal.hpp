#pragma once
// The one terminal outside every workspace: a shell or an agent program in a
// folder the user picks. Starting it replaces the running one; it is never
// saved in a layout, restarted or kept as a stopped copy.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

inline constexpr std::size_t max_global_terminal_folder_bytes = 4'096;
inline constexpr std::size_t max_global_terminal_profile_id_bytes = 120;

struct GlobalTerminalProfile {
  workspaces::TerminalProfileKind kind;
  // The terminal's name.
  std::string_view display_name;
};

// The profiles the global terminal offers, by exact id: a shell's, or an
// agent's identifier or program name ("cursor-agent") where the agent has a
// terminal name; none for any other text, custom and deepseek among them.
std::optional<GlobalTerminalProfile> parse_terminal_profile_id(std::string_view profile_id);

// Replaces the global terminal (replace_global_terminal).
// INVALID_TERMINAL_REQUEST for a folder or profile id that breaks its rules,
// before the running global terminal is touched; after it has been stopped,
// the errors of building and starting the new one.
std::expected<void, ipc::CommandError> start_global_terminal(const core::ApplicationState& state,
                                                             const std::string& cwd, const std::string& profile_id);

}  // namespace brindlemoor::terminals
