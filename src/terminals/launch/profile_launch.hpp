#pragma once
// The concrete command a terminal profile (a shell or an agent program, with
// its options) starts: the full path of the program, its arguments and its
// complete environment. The builder starts nothing and writes nothing; it
// only checks that program files exist.
//
// The Windows shell kinds keep their names and start the programs that stand
// in for them here (platform/pty/windows_shells.hpp). Programs start from
// their argument vector, so no kind of program is wrapped in an interpreter.

#include "agents/launch/agent_launch_command.hpp"
#include "agents/launch/launch_text.hpp"
#include "agents/manifest/agent_terminal_facts.hpp"
#include "records/agent_kind.hpp"
#include "workspaces/records/terminal_profiles.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

using workspaces::TerminalProfileKind;

struct ProfileLaunchSpec {
  // Must equal the kind's canonical id unless the kind is custom.
  std::string id;
  TerminalProfileKind kind = TerminalProfileKind::custom;
  // Come first on the command line.
  std::vector<std::string> args;
  // A program name or path to resolve; none: the kind's default program.
  std::optional<std::string> command;
  // Used as it is and preferred over every search.
  std::optional<std::string> executable_path;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // Added to the base environment, replacing variables of the same name.
  std::map<std::string, std::string> environment;
  // Asks the agent program to run without approval prompts.
  bool full_access = false;
};

// One agent program the caller considers launchable (or not).
struct AgentAvailability {
  agents::AgentKind agent_kind = agents::AgentKind::Codex;
  bool available = false;
  std::optional<std::filesystem::path> executable_path;
};

struct LaunchHostContext {
  // Searched for programs before the PATH of `environment`, in order.
  std::vector<std::filesystem::path> search_folders;
  // The program of the command-prompt kind, when the host knows one.
  std::optional<std::filesystem::path> command_interpreter_path;
  std::optional<std::filesystem::path> power_shell_path;
  // The base environment of the child.
  std::map<std::string, std::string> environment;
};

// This process's PATH folders as the search folders and its variables as the base environment.
LaunchHostContext capture_launch_host_context();

using agents::AgentLaunchCommand;

enum class ProfileLaunchError {
  invalid_profile,
  invalid_argument,
  invalid_environment,
  agent_unavailable,
  program_not_found
};

std::expected<AgentLaunchCommand, ProfileLaunchError> build_profile_launch_command(
    const ProfileLaunchSpec& spec, std::span<const AgentAvailability> agents, const LaunchHostContext& context);

// A short run of an agent program that asks it something (its models, its
// help text): a custom profile "agent-public-probe" with the program path and
// arguments, resolved against this process's PATH and environment (COMSPEC,
// when set, as the command interpreter). None when the profile is refused.
std::optional<AgentLaunchCommand> build_probe_launch_command(const std::filesystem::path& program,
                                                             std::vector<std::string> args);

// "powershell", "git-bash", "claude", ...
std::string_view profile_kind_id(TerminalProfileKind kind);
// None for the shells and custom.
using workspaces::profile_agent_kind;
// The profile kind named by the agent kind's identifier.
TerminalProfileKind agent_profile_kind(agents::AgentKind kind);
// The agent's terminal column; every column empty for the shells and custom.
const agents::AgentTerminalFacts& profile_terminal_facts(TerminalProfileKind kind);

// The full path of an existing program file: an explicit path only when it
// names one (never searched instead), otherwise the name, which must be an
// absolute path of an existing file or is looked up in the context's search
// folders and then in the absolute folders of its PATH.
std::expected<std::filesystem::path, ProfileLaunchError> resolve_profile_program_path(
    const std::optional<std::string>& explicit_path, const std::optional<std::string>& name,
    const LaunchHostContext& context);

// Inserts arguments at the front of a command's arguments: after the program
// path when the list begins with the interpreter prefix "/d", "/s", "/c"
// (at its end when that path is missing), else at index 0.
void insert_after_interpreter_prefix(std::vector<std::string>& args, const std::vector<std::string>& inserted);

// "yolo" or "standard", as a launch request keeps the mode; none without one.
std::optional<std::string> permission_mode_text(const std::optional<workspaces::AgentPermissionMode>& mode);

// Empty, or holds NUL, carriage return or line feed.
using agents::has_forbidden_text_characters;

// The program a profile of `kind` starts when it names none: the program
// standing in for a shell kind here, an agent's program from the adapter
// manifest (empty for the kinds without an adapter); none for "custom".
std::optional<std::string> profile_default_program(TerminalProfileKind kind, const LaunchHostContext& context);

}  // namespace brindlemoor::terminals
