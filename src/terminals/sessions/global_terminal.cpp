#include "terminals/sessions/global_terminal.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_service.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace brindlemoor::terminals {
namespace {

using Kind = workspaces::TerminalProfileKind;

struct ShellProfileName {
  std::string_view id;
  GlobalTerminalProfile profile;
};

constexpr std::array<ShellProfileName, 4> global_shell_profiles{{
    {"powershell", {Kind::powershell, "PowerShell"}},
    {"cmd", {Kind::cmd, "Command Prompt"}},
    {"git-bash", {Kind::git_bash, "Git Bash"}},
    {"wsl", {Kind::wsl, "WSL"}},
}};

// An agent with a terminal name is offered under its identifier and under
// its program's name.
std::optional<GlobalTerminalProfile> global_agent_profile(std::string_view profile_id) {
  for (std::size_t ordinal = 0; ordinal < agents::agent_kind_identifiers.size(); ++ordinal) {
    const auto kind = static_cast<agents::AgentKind>(ordinal);
    const auto& row = agents::agent_adapter_manifest_entry(kind);
    if (row.terminal.names.empty()) continue;
    if (profile_id == agents::agent_kind_id(kind) || (!row.program_name.empty() && profile_id == row.program_name)) {
      return GlobalTerminalProfile{agent_profile_kind(kind), row.terminal.names.front()};
    }
  }
  return std::nullopt;
}

bool holds_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// The folder with links and relative parts resolved; none when it does not resolve.
std::optional<std::filesystem::path> canonical_path(const std::string& cwd) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(cwd, error);
  if (error) return std::nullopt;
  return canonical;
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

}  // namespace

std::optional<GlobalTerminalProfile> parse_terminal_profile_id(std::string_view profile_id) {
  const auto shell = std::ranges::find(global_shell_profiles, profile_id, &ShellProfileName::id);
  if (shell != global_shell_profiles.end()) return shell->profile;
  return global_agent_profile(profile_id);
}

std::expected<void, ipc::CommandError> start_global_terminal(const core::ApplicationState& state,
                                                             const std::string& cwd, const std::string& profile_id) {
  if (!state.terminals || !state.data_dir) return std::unexpected(terminal_operation_failed());
  if (cwd.size() > max_global_terminal_folder_bytes || holds_line_break_or_nul(cwd)) {
    return std::unexpected(invalid_terminal_request());
  }
  const auto folder = canonical_path(cwd);
  if (!folder || profile_id.empty() || profile_id.size() > max_global_terminal_profile_id_bytes ||
      !is_folder(*folder)) {
    return std::unexpected(invalid_terminal_request());
  }
  const auto profile = parse_terminal_profile_id(profile_id);
  if (!profile) return std::unexpected(invalid_terminal_request());

  // The launch builder knows each kind by its canonical id only, so the
  // further names of a kind start it under that id.
  const auto build = [&] {
    return build_agent_terminal_launch(AgentTerminalLaunch{
        .terminal_id = support::new_uuid_text(),
        .workspace_id = std::string(global_terminal_key),
        // No tab holds the global terminal; a fresh id stands in for one.
        .tab_id = support::new_uuid_text(),
        .name = std::string(profile->display_name),
        .terminal_kind = profile->kind,
        .profile_id = std::string(profile_kind_id(profile->kind)),
        .effort = std::nullopt,
        .model = std::nullopt,
        .permission_mode = std::nullopt,
        .working_folder = *folder,
        .capabilities_root = *state.data_dir,
        .context = {},
    });
  };
  auto started = replace_global_terminal(state, build);
  if (!started) return std::unexpected(std::move(started.error()));
  return {};
}

}  // namespace brindlemoor::terminals
