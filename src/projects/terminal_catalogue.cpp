#include "projects/terminal_catalogue.hpp"

#include <algorithm>
#include <array>

#include "platform/process/program_search.hpp"
#include "terminals/agent_launch_traits.hpp"
#include "terminals/profile_launch.hpp"
#include "workspaces/workspace_errors.hpp"

namespace brindlemoor::projects {

using workspaces::TerminalProfileKind;

namespace {

constexpr std::array<BuiltinTerminalProfile, 19> profiles{{
    {"powershell", TerminalProfileKind::powershell, "PowerShell"},
    {"cmd", TerminalProfileKind::cmd, "Command Prompt"},
    {"git-bash", TerminalProfileKind::git_bash, "Git Bash"},
    {"wsl", TerminalProfileKind::wsl, "WSL"},
    {"codex", TerminalProfileKind::codex, "Codex"},
    {"claude", TerminalProfileKind::claude, "Claude Code"},
    {"opencode", TerminalProfileKind::opencode, "OpenCode"},
    {"copilot", TerminalProfileKind::copilot, "GitHub Copilot CLI"},
    {"goose", TerminalProfileKind::goose, "Goose"},
    {"cline", TerminalProfileKind::cline, "Cline CLI"},
    {"amp", TerminalProfileKind::amp, "Amp"},
    {"cursor", TerminalProfileKind::cursor, "Cursor Agent"},
    {"droid", TerminalProfileKind::droid, "Droid"},
    {"grok", TerminalProfileKind::grok, "Grok Build"},
    {"antigravity", TerminalProfileKind::antigravity, "Antigravity"},
    {"omp", TerminalProfileKind::omp, "Oh My Pi"},
    {"command-code", TerminalProfileKind::command_code, "Command Code"},
    {"pi", TerminalProfileKind::pi, "Pi"},
    {"kilo", TerminalProfileKind::kilo, "Kilo Code"},
}};

}  // namespace

std::span<const BuiltinTerminalProfile> builtin_terminal_profiles() { return profiles; }

std::optional<std::string_view> profile_kind_program_name(std::string_view kind_word) {
  const auto words = enum_names(support::Tag<TerminalProfileKind>{});
  const auto word = std::find(words.begin(), words.end(), kind_word);
  if (word == words.end()) return std::nullopt;
  const auto agent = terminals::profile_agent_kind(static_cast<TerminalProfileKind>(word - words.begin()));
  if (!agent) return std::nullopt;
  const auto program = terminals::agent_launch_traits(*agent).program;
  if (program.empty()) return std::nullopt;
  return program;
}

std::expected<TerminalProfileEntry, ipc::CommandError> describe_terminal_profile(std::string_view identifier) {
  const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const BuiltinTerminalProfile& p) { return p.id == identifier; });
  if (profile == profiles.end()) return std::unexpected(workspaces::errors::desktop_request_invalid());
  bool available = true;
  if (const auto program = profile_kind_program_name(profile->id)) {
    available = platform::find_program(*program, {}).has_value();
  }
  return TerminalProfileEntry{available, std::string(identifier), profile->kind, std::string(profile->name)};
}

}  // namespace brindlemoor::projects
