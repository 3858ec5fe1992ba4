#include "terminals/launch/agent_terminal_launch.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/mcp_config_arguments.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
#include "terminals/launch/assigned_skills.hpp"
#include "terminals/launch/powershell_codex.hpp"
#include "terminals/sessions/terminal_errors.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ranges>

#include <unistd.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using Kind = TerminalProfileKind;
using agents::McpConfigError;

constexpr std::string_view developer_instructions_prefix = "developer_instructions=";

constexpr std::string_view preview_tools_note =
    "Brindlemoor preview tools are available from the brindlemoor_browser MCP server. When the user asks to open a "
    "local preview in their PC browser, use browser_open_external with target set to the localhost HTTP(S) URL (or "
    "preview). This invokes the PC's default browser; it does not require connected browser inventory from a "
    "computer-use plugin. For automated page inspection, use browser_open followed by browser_snapshot and the "
    "Brindlemoor browser interaction tools. If tools are deferred, search for brindlemoor_browser "
    "browser_open_external before declaring browsers unavailable. An empty browser list from a different tool is "
    "not evidence that Brindlemoor's browser tools are unavailable. Report the actual error if a Brindlemoor browser "
    "call fails.";

struct TerminalVariable {
  std::string_view name;
  std::string_view value;
};

constexpr std::array<TerminalVariable, 2> colour_terminal_variables{{
    {"TERM", "xterm-256color"},
    {"COLORTERM", "truecolor"},
}};

constexpr TerminalVariable terminal_program_variable{"TERM_PROGRAM", "brindlemoor"};

void set_terminal_variable(std::map<std::string, std::string>& environment, const TerminalVariable& variable) {
  environment.insert_or_assign(std::string(variable.name), std::string(variable.value));
}

std::optional<std::string> read_json_string(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Sets every variable the servers need, replacing earlier values.
std::expected<void, McpConfigError> set_mcp_server_environment(const agents::McpServerEntry& entry,
                                                               std::map<std::string, std::string>& environment) {
  auto variables = agents::build_mcp_server_environment(entry);
  if (!variables) return std::unexpected(McpConfigError::invalid);
  for (auto& [name, value] : *variables) environment[name] = std::move(value);
  return {};
}

bool is_yolo(const AgentTerminalLaunch& launch) {
  return launch.permission_mode == workspaces::AgentPermissionMode::yolo;
}

}  // namespace

std::vector<AgentAvailability> terminal_agent_availability() {
  std::vector<AgentAvailability> agents;
  for (std::size_t index = 0; index < agents::agent_kind_identifiers.size(); ++index) {
    const auto kind = static_cast<agents::AgentKind>(index);
    if (!agents::agent_terminal_facts(kind).names.empty()) agents.push_back({kind, true, std::nullopt});
  }
  return agents;
}

void add_terminal_front_options(Kind kind, std::vector<std::string>& args) {
  const auto options = profile_terminal_facts(kind).front_options;
  if (!options.empty()) insert_after_interpreter_prefix(args, {options.begin(), options.end()});
}

std::optional<agents::AgentKind> terminal_agent_kind(Kind kind) {
  const auto agent = profile_agent_kind(kind);
  if (!agent || agents::agent_adapter_manifest_entry(*agent).launch.mcp == agents::McpForm::none) return std::nullopt;
  return agent;
}

std::expected<agents::ConfigFileGuard, McpConfigError> configure_agent_terminal_mcp(
    agents::AgentKind kind, std::vector<std::string>& args, std::map<std::string, std::string>& environment,
    const agents::McpServerEntry& entry, const std::map<std::string, std::string>& process_environment) {
  if (!agents::validate_mcp_server_entry(entry)) return std::unexpected(McpConfigError::invalid);
  switch (agents::mcp_delivery(kind)) {
    case agents::McpDelivery::configuration_files: {
      auto files = agents::write_agent_mcp_config_files(kind, entry);
      if (!files) return std::unexpected(files.error());
      args.insert(args.end(), files->arguments.begin(), files->arguments.end());
      // Returning the failure drops the guard, which puts the files back.
      if (auto set = set_mcp_server_environment(entry, environment); !set) return std::unexpected(set.error());
      return std::move(files->guard);
    }
    case agents::McpDelivery::arguments_and_environment:
      if (auto added = agents::add_mcp_config_arguments(kind, args, environment, entry, process_environment); !added) {
        return std::unexpected(added.error());
      }
      return agents::ConfigFileGuard{};
    case agents::McpDelivery::inline_arguments: {
      auto extra = agents::build_inline_mcp_arguments(kind, entry);
      if (!extra) return std::unexpected(extra.error());
      args.insert(args.end(), extra->begin(), extra->end());
      if (auto set = set_mcp_server_environment(entry, environment); !set) return std::unexpected(set.error());
      return agents::ConfigFileGuard{};
    }
    case agents::McpDelivery::unsupported:
      break;
  }
  return std::unexpected(McpConfigError::invalid);
}

void add_codex_preview_tools_note(std::vector<std::string>& args) {
  for (auto& argument : std::views::reverse(args)) {
    if (!argument.starts_with(developer_instructions_prefix)) continue;
    // Only the last such argument counts; one that does not read as a JSON
    // string is left alone and the note goes in as an option of its own.
    const auto old = read_json_string(std::string_view(argument).substr(developer_instructions_prefix.size()));
    if (!old) break;
    if (auto joined = agents::quote_json_string(*old + "\n\n" + std::string(preview_tools_note))) {
      argument = std::string(developer_instructions_prefix) + *joined;
      return;
    }
    break;
  }
  if (auto note = agents::quote_json_string(preview_tools_note)) {
    insert_after_interpreter_prefix(args, {"-c", std::string(developer_instructions_prefix) + *note});
  }
}

void set_colour_terminal_environment(std::map<std::string, std::string>& environment) {
  for (const auto& variable : colour_terminal_variables) set_terminal_variable(environment, variable);
}

void set_agent_terminal_environment(std::map<std::string, std::string>& environment) {
  set_colour_terminal_environment(environment);
  set_terminal_variable(environment, terminal_program_variable);
}

void drop_pwsh_only_options(TerminalProfileKind kind, AgentLaunchCommand& command) {
  if (kind == Kind::powershell && command.program.filename() != "pwsh") std::erase(command.args, "-NoLogo");
}

bool args_contain_option(const std::vector<std::string>& args, std::string_view option) {
  return std::ranges::find(args, option) != args.end();
}

std::expected<TerminalLaunchRequest, ipc::CommandError> build_agent_terminal_launch(AgentTerminalLaunch launch) {
  const Kind kind = launch.terminal_kind;
  if (kind == Kind::custom || workspaces::is_retired_agent_kind(kind))
    return std::unexpected(invalid_terminal_request());
  const auto& facts = profile_terminal_facts(kind);
  ProfileLaunchSpec spec;
  spec.id = launch.profile_id;
  spec.kind = kind;
  if (kind == Kind::powershell) spec.args = {"-NoLogo"};
  spec.model = launch.model;
  spec.effort = launch.effort;
  spec.full_access = is_yolo(launch);

  const LaunchHostContext host = capture_launch_host_context();
  const auto agents = terminal_agent_availability();
  auto command = build_profile_launch_command(spec, agents, host);
  if (!command) return std::unexpected(terminal_operation_failed());
  drop_pwsh_only_options(kind, *command);
  auto& args = command->args;
  auto& environment = command->environment;

  // Any return from here on drops the guard, which puts the agent's files back.
  std::optional<agents::ConfigFileGuard> config_guard;
  const auto agent_kind = terminal_agent_kind(kind);
  if (launch.mcp_server && agent_kind) {
    auto configured =
        configure_agent_terminal_mcp(*agent_kind, args, environment, *launch.mcp_server, host.environment);
    if (!configured) return std::unexpected(terminal_operation_failed());
    if (configured->holds_files()) config_guard = std::move(*configured);
  }

  set_agent_terminal_environment(environment);

  const auto standard = facts.standard_options;
  if (!standard.empty() && !is_yolo(launch) && !args_contain_option(args, standard.front())) {
    insert_after_interpreter_prefix(args, {standard.begin(), standard.end()});
  }
  add_terminal_front_options(kind, args);

  auto& context = launch.context;
  if (kind == Kind::powershell) {
    ProfileLaunchSpec codex_spec;
    codex_spec.id = agents::agent_kind_id(shell_wrapped_agent);
    codex_spec.kind = agent_profile_kind(shell_wrapped_agent);
    // Without Codex as a program of its own the terminal simply has no wrapper.
    if (auto codex = build_profile_launch_command(codex_spec, agents, host); codex && is_codex_exe(codex->program)) {
      std::vector<std::string> codex_args;
      add_terminal_front_options(codex_spec.kind, codex_args);
      if (launch.mcp_server) {
        // Codex gets its servers through arguments and variables only, so no files are written here.
        if (!configure_agent_terminal_mcp(shell_wrapped_agent, codex_args, environment, *launch.mcp_server,
                                          host.environment)) {
          return std::unexpected(terminal_operation_failed());
        }
        add_codex_preview_tools_note(codex_args);
      }
      args.insert(args.end(),
                  {"-NoExit", "-Command", build_powershell_codex_function(codex->program, codex_args, context)});
    }
  }
  if (context.assigned_skills_text) {
    auto written =
        write_assigned_skills(kind, launch.terminal_id, launch.capabilities_root, args, environment, context);
    if (!written) return std::unexpected(written.error());
  }
  // After the skills, so that the note joins their developer instructions.
  if (facts.skills == agents::SkillInjection::developer_instructions && launch.mcp_server) {
    add_codex_preview_tools_note(args);
  }
  add_agent_resume_arguments(kind, launch.terminal_id, context, args);
  // The skills went in as the first prompt.
  if (facts.skills == agents::SkillInjection::interactive_prompt && context.assigned_skills_text) {
    context.has_user_input = true;
  }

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
  if (config_guard) request.config_guard = std::make_shared<const agents::ConfigFileGuard>(std::move(*config_guard));
  request.environment = std::move(environment);
  request.cols = 80;
  request.rows = 30;
  request.has_user_input = context.has_user_input;
  request.title_mode = 2;
  return request;
}

}  // namespace brindlemoor::terminals
