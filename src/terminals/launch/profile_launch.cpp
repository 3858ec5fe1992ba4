#include "terminals/launch/profile_launch.hpp"

#include "agents/launch/launch_environment.hpp"
#include "agents/launch/launch_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/program_search.hpp"
#include "platform/pty/windows_shells.hpp"
#include "terminals/launch/agent_launch_traits.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <sys/stat.h>

namespace brindlemoor::terminals {
namespace {

using agents::AgentKind;
using agents::has_forbidden_text_characters;

constexpr std::size_t max_profile_id_bytes = 120;

std::unexpected<ProfileLaunchError> fail(ProfileLaunchError error) { return std::unexpected(error); }

bool profile_holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_existing_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void add_words(std::vector<std::string>& args, agents::LaunchWords words) {
  args.insert(args.end(), words.begin(), words.end());
}

void add_effort(std::vector<std::string>& args, const agents::AgentLaunchFacts& facts, const std::string& effort) {
  if (facts.effort_flag.empty()) return;
  // The value goes between the quotes as it is: the effort rules admit no quote.
  if (facts.effort_as_config) {
    args.insert(args.end(), {std::string(facts.effort_flag), "model_reasoning_effort=\"" + effort + "\""});
  } else {
    args.insert(args.end(), {std::string(facts.effort_flag), effort});
  }
}

struct ShellProfile {
  TerminalProfileKind kind;
  platform::WindowsShell shell;
};

constexpr std::array<ShellProfile, 4> shell_profiles{{
    {TerminalProfileKind::powershell, platform::WindowsShell::powershell},
    {TerminalProfileKind::cmd, platform::WindowsShell::cmd},
    {TerminalProfileKind::git_bash, platform::WindowsShell::git_bash},
    {TerminalProfileKind::wsl, platform::WindowsShell::wsl},
}};

std::optional<platform::WindowsShell> windows_shell(TerminalProfileKind kind) {
  const auto found = std::ranges::find(shell_profiles, kind, &ShellProfile::kind);
  if (found == shell_profiles.end()) return std::nullopt;
  return found->shell;
}

std::optional<std::filesystem::path> search_program(std::string_view name, const LaunchHostContext& context) {
  for (const auto& folder : context.search_folders) {
    if (auto found = platform::find_in_search_path(name, folder.string())) return found;
  }
  if (const auto path = context.environment.find("PATH"); path != context.environment.end()) {
    return platform::find_in_search_path(name, path->second);
  }
  return std::nullopt;
}

std::optional<std::string> context_value(const LaunchHostContext& context, const std::string& name) {
  const auto found = context.environment.find(name);
  if (found == context.environment.end()) return std::nullopt;
  return found->second;
}

std::expected<void, ProfileLaunchError> validate(const ProfileLaunchSpec& spec) {
  if (has_forbidden_text_characters(spec.id) || spec.id.size() > max_profile_id_bytes) {
    return fail(ProfileLaunchError::invalid_profile);
  }
  if (spec.kind != TerminalProfileKind::custom && spec.id != profile_kind_id(spec.kind)) {
    return fail(ProfileLaunchError::invalid_profile);
  }
  if (std::ranges::any_of(spec.args, [](const std::string& argument) { return profile_holds_nul(argument); }) ||
      (spec.model && profile_holds_nul(*spec.model)) || (spec.effort && profile_holds_nul(*spec.effort))) {
    return fail(ProfileLaunchError::invalid_argument);
  }
  if (const auto agent = profile_agent_kind(spec.kind)) {
    const auto traits = agent_launch_traits(*agent);
    if ((spec.model && !traits.model_selection) || (spec.effort && !traits.effort_selection)) {
      return fail(ProfileLaunchError::invalid_profile);
    }
  }
  if (spec.command && has_forbidden_text_characters(*spec.command)) return fail(ProfileLaunchError::invalid_profile);
  for (const auto& [name, value] : spec.environment) {
    if (!agents::is_valid_environment_entry(name, value)) return fail(ProfileLaunchError::invalid_environment);
  }
  if (spec.executable_path && has_forbidden_text_characters(*spec.executable_path)) {
    return fail(ProfileLaunchError::invalid_profile);
  }
  if (workspaces::is_retired_agent_kind(spec.kind)) return fail(ProfileLaunchError::invalid_profile);
  return {};
}

// The program path the agent list or the host names for the kind; the profile's own path wins over it.
std::expected<std::optional<std::string>, ProfileLaunchError> explicit_program(
    const ProfileLaunchSpec& spec, std::span<const AgentAvailability> agents, const LaunchHostContext& context) {
  std::optional<std::string> explicit_path;
  if (const auto agent = profile_agent_kind(spec.kind)) {
    const auto entry = std::ranges::find_if(
        agents, [&](const AgentAvailability& candidate) { return candidate.agent_kind == *agent; });
    if (entry == agents.end() || !entry->available) return fail(ProfileLaunchError::agent_unavailable);
    if (entry->executable_path) explicit_path = entry->executable_path->string();
  } else if (spec.kind == TerminalProfileKind::powershell && context.power_shell_path) {
    explicit_path = context.power_shell_path->string();
  } else if (spec.kind == TerminalProfileKind::cmd && context.command_interpreter_path) {
    explicit_path = context.command_interpreter_path->string();
  }
  if (spec.executable_path) explicit_path = spec.executable_path;
  return explicit_path;
}

}  // namespace

std::optional<std::string> profile_default_program(TerminalProfileKind kind, const LaunchHostContext& context) {
  if (auto shell = windows_shell(kind)) {
    const auto installed = [&](std::string_view name) { return search_program(name, context).has_value(); };
    return platform::shell_program_for(*shell, installed, context_value(context, "SHELL"));
  }
  if (auto agent = profile_agent_kind(kind)) return std::string(agent_launch_traits(*agent).program);
  return std::nullopt;
}

std::optional<std::string> permission_mode_text(const std::optional<workspaces::AgentPermissionMode>& mode) {
  if (!mode) return std::nullopt;
  return *mode == workspaces::AgentPermissionMode::yolo ? "yolo" : "standard";
}

std::string_view profile_kind_id(TerminalProfileKind kind) {
  return workspaces::enum_names(support::Tag<TerminalProfileKind>{})[static_cast<std::size_t>(kind)];
}

TerminalProfileKind agent_profile_kind(AgentKind kind) { return workspaces::terminal_profile_kind(kind); }

const agents::AgentTerminalFacts& profile_terminal_facts(TerminalProfileKind kind) {
  static constexpr agents::AgentTerminalFacts none;
  const auto agent = profile_agent_kind(kind);
  return agent ? agents::agent_terminal_facts(*agent) : none;
}

std::expected<std::filesystem::path, ProfileLaunchError> resolve_profile_program_path(
    const std::optional<std::string>& explicit_path, const std::optional<std::string>& name,
    const LaunchHostContext& context) {
  if (explicit_path) {
    if (has_forbidden_text_characters(*explicit_path) || !is_existing_file(*explicit_path)) {
      return fail(ProfileLaunchError::program_not_found);
    }
    return std::filesystem::path(*explicit_path);
  }
  if (!name) return fail(ProfileLaunchError::program_not_found);
  if (has_forbidden_text_characters(*name)) return fail(ProfileLaunchError::invalid_profile);
  if (name->find('/') != std::string::npos) {
    const std::filesystem::path path(*name);
    if (path.is_absolute() && is_existing_file(path)) return path;
    return fail(ProfileLaunchError::program_not_found);
  }
  if (auto found = search_program(*name, context)) return *found;
  return fail(ProfileLaunchError::program_not_found);
}

LaunchHostContext capture_launch_host_context() {
  auto captured = agents::capture_launch_environment();
  LaunchHostContext context;
  context.search_folders = std::move(captured.path_directories);
  context.environment = std::move(captured.variables);
  return context;
}

std::expected<AgentLaunchCommand, ProfileLaunchError> build_profile_launch_command(
    const ProfileLaunchSpec& spec, std::span<const AgentAvailability> agents, const LaunchHostContext& context) {
  if (auto valid = validate(spec); !valid) return std::unexpected(valid.error());

  const auto explicit_path = explicit_program(spec, agents, context);
  if (!explicit_path) return std::unexpected(explicit_path.error());
  const auto name = spec.command ? spec.command : profile_default_program(spec.kind, context);
  auto program = resolve_profile_program_path(*explicit_path, name, context);
  if (!program) return std::unexpected(program.error());

  AgentLaunchCommand command;
  command.program = std::move(*program);
  command.args = spec.args;
  if (const auto agent = profile_agent_kind(spec.kind)) {
    const auto& facts = agents::agent_adapter_manifest_entry(*agent).launch;
    if (spec.full_access && agent_launch_traits(*agent).full_access_flag) {
      add_words(command.args, facts.full_access_arguments);
    }
    if (spec.model) {
      command.args.push_back("--model");
      command.args.push_back(*spec.model);
    }
    if (spec.effort) add_effort(command.args, facts, *spec.effort);
  }

  command.environment = agents::build_launch_environment(context.environment);
  for (const auto& [variable, value] : spec.environment) command.environment.insert_or_assign(variable, value);
  agents::remove_claude_child_session_env(command.environment);
  const auto& terminal = profile_terminal_facts(spec.kind);
  if (spec.full_access && !terminal.full_access_variable.empty()) {
    command.environment[std::string(terminal.full_access_variable)] = terminal.full_access_value;
  }
  return command;
}

std::optional<AgentLaunchCommand> build_probe_launch_command(const std::filesystem::path& program,
                                                             std::vector<std::string> args) {
  LaunchHostContext context = capture_launch_host_context();
  if (const auto comspec = context.environment.find("COMSPEC"); comspec != context.environment.end()) {
    context.command_interpreter_path = comspec->second;
  }
  ProfileLaunchSpec spec;
  spec.id = "agent-public-probe";
  spec.kind = TerminalProfileKind::custom;
  spec.command = program.string();
  spec.args = std::move(args);
  auto command = build_profile_launch_command(spec, {}, context);
  if (!command) return std::nullopt;
  return std::move(*command);
}

void insert_after_interpreter_prefix(std::vector<std::string>& args, const std::vector<std::string>& inserted) {
  const bool prefixed = args.size() >= 3 && args[0] == "/d" && args[1] == "/s" && args[2] == "/c";
  const std::size_t at = !prefixed ? 0 : std::min<std::size_t>(4, args.size());
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
}

}  // namespace brindlemoor::terminals
