#include "terminals/agent_terminal_launch.hpp"

#include "terminals/assigned_skills.hpp"
#include "terminals/powershell_codex.hpp"
#include "terminals/session_resume.hpp"
#include "terminals/terminal_errors.hpp"

#include <algorithm>
#include <cstdlib>
#include <ranges>

#include <unistd.h>

extern char** environ;

namespace brindlemoor::terminals {
namespace {

using Kind = TerminalProfileKind;

std::map<std::string, std::string> process_environment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::vector<std::filesystem::path> path_folders(const std::map<std::string, std::string>& environment) {
  std::vector<std::filesystem::path> folders;
  const auto path = environment.find("PATH");
  if (path == environment.end()) return folders;
  for (const auto part : std::views::split(std::string_view(path->second), ':')) {
    // An empty entry means the current folder, which no terminal should search.
    if (!part.empty()) folders.emplace_back(std::string_view(part.begin(), part.end()));
  }
  return folders;
}

bool is_yolo(const AgentTerminalLaunch& launch) {
  return launch.permission_mode == workspaces::AgentPermissionMode::yolo;
}

std::optional<std::string> permission_mode_text(const std::optional<workspaces::AgentPermissionMode>& mode) {
  if (!mode) return std::nullopt;
  return *mode == workspaces::AgentPermissionMode::yolo ? "yolo" : "standard";
}

}  // namespace

std::vector<AgentAvailability> terminal_agent_availability() {
  std::vector<AgentAvailability> agents;
  for (std::size_t index = 0; index < agents::agent_kind_identifiers.size(); ++index) {
    const auto kind = static_cast<agents::AgentKind>(index);
    if (kind != agents::AgentKind::DeepseekHarness) agents.push_back({kind, true, std::nullopt});
  }
  return agents;
}

void add_codex_terminal_options(Kind kind, std::vector<std::string>& args) {
  if (kind != Kind::codex) return;
  insert_after_interpreter_prefix(args, {"-c", "tui.alternate_screen=\"always\"", "-c",
                                         "tui.terminal_title=[\"app-name\",\"thread-id\",\"thread-title\"]"});
}

bool args_contain_auto_approve(const std::vector<std::string>& args) {
  return std::ranges::find(args, "--auto-approve") != args.end();
}

std::expected<TerminalLaunchRequest, ipc::CommandError> build_agent_terminal_launch(AgentTerminalLaunch launch) {
  const Kind kind = launch.terminal_kind;
  if (kind == Kind::custom || kind == Kind::gemini || kind == Kind::aider || kind == Kind::deepseek) {
    return std::unexpected(invalid_terminal_request());
  }
  ProfileLaunchSpec spec;
  spec.id = launch.profile_id;
  spec.kind = kind;
  if (kind == Kind::powershell) spec.args = {"-NoLogo"};
  spec.model = launch.model;
  spec.effort = launch.effort;
  spec.full_access = is_yolo(launch);

  LaunchHostContext host;
  host.environment = process_environment();
  host.search_folders = path_folders(host.environment);

  const auto agents = terminal_agent_availability();
  auto command = build_profile_launch_command(spec, agents, host);
  if (!command) return std::unexpected(terminal_operation_failed());
  auto& args = command->args;
  auto& environment = command->environment;
  // Without pwsh the PowerShell kind runs the login shell, which would exit at once on pwsh's option.
  if (kind == Kind::powershell && command->program.filename() != "pwsh") std::erase(args, "-NoLogo");

  // Agents draw colours and full-screen views only for a terminal they know.
  environment["TERM"] = "xterm-256color";
  environment["COLORTERM"] = "truecolor";
  environment["TERM_PROGRAM"] = "brindlemoor";

  if (kind == Kind::cline) {
    if (!is_yolo(launch) && !args_contain_auto_approve(args)) {
      insert_after_interpreter_prefix(args, {"--auto-approve", "false"});
    }
  } else {
    add_codex_terminal_options(kind, args);
  }

  auto& context = launch.context;
  if (kind == Kind::powershell) {
    ProfileLaunchSpec codex_spec;
    codex_spec.id = "codex";
    codex_spec.kind = Kind::codex;
    // Without Codex as a program of its own the terminal simply has no wrapper.
    if (auto codex = build_profile_launch_command(codex_spec, agents, host); codex && is_codex_exe(codex->program)) {
      std::vector<std::string> codex_args;
      add_codex_terminal_options(Kind::codex, codex_args);
      args.insert(args.end(),
                  {"-NoExit", "-Command", build_powershell_codex_function(codex->program, codex_args, context)});
    }
  }
  if (context.assigned_skills_text) {
    auto written =
        write_assigned_skills(kind, launch.terminal_id, launch.capabilities_root, args, environment, context);
    if (!written) return std::unexpected(written.error());
  }
  add_agent_resume_arguments(kind, launch.terminal_id, context, args);
  // The skills went in as the first prompt.
  if (kind == Kind::antigravity && context.assigned_skills_text) context.has_user_input = true;

  TerminalLaunchRequest request;
  request.terminal_id = std::move(launch.terminal_id);
  request.workspace_id = std::move(launch.workspace_id);
  request.tab_id = std::move(launch.tab_id);
  request.name = std::move(launch.name);
  request.kind = std::string(profile_kind_id(kind));
  request.profile_id = std::move(launch.profile_id);
  request.program = command->program.string();
  request.args = std::move(args);
  request.working_folder = std::move(launch.working_folder);
  request.initial_output = std::move(context.initial_output);
  request.effort = std::move(launch.effort);
  request.model = std::move(launch.model);
  request.permission_mode = permission_mode_text(launch.permission_mode);
  request.agent_session_id = std::move(context.agent_session_id);
  request.environment = std::move(environment);
  request.cols = 80;
  request.rows = 30;
  request.has_user_input = context.has_user_input;
  request.title_mode = 2;
  return request;
}

}  // namespace brindlemoor::terminals
