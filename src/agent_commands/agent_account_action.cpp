#include "agent_commands/agent_account_action.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/terminal_service.hpp"

#include <optional>
#include <vector>

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using workspaces::TerminalProfileKind;

constexpr std::uint16_t account_terminal_columns = 120;
constexpr std::uint16_t account_terminal_rows = 30;

struct AccountCommand {
  TerminalProfileKind profile_kind;
  std::vector<std::string> args;
};

// The program's own words for the action; none for the agents without an account action.
std::optional<AccountCommand> account_command(AgentKind agent, std::string_view action) {
  switch (agents::agent_adapter_manifest_entry(agent).launch.account_actions) {
    case agents::AccountActions::bare:
      return AccountCommand{terminals::agent_profile_kind(agent), {std::string(action)}};
    case agents::AccountActions::auth_subcommand:
      return AccountCommand{terminals::agent_profile_kind(agent), {"auth", std::string(action)}};
    case agents::AccountActions::none:
      break;
  }
  return std::nullopt;
}

}  // namespace

const support::RecordReader<AgentAccountActionRequest>& record_reader(support::Tag<AgentAccountActionRequest>) {
  using R = AgentAccountActionRequest;
  static const support::RecordReader<R> reader(
      "AgentAccountActionRequest", support::UnknownKeys::refuse,
      {support::field("action", &R::action), support::field("agent", &R::agent), support::field("cwd", &R::cwd)});
  return reader;
}

std::expected<std::string, ipc::CommandError> run_agent_account_action(const core::ApplicationState& state,
                                                                       std::string_view action, AgentKind agent,
                                                                       std::string_view cwd) {
  if (action != "login" && action != "logout") return std::unexpected(errors::agent_request_invalid());
  auto command_words = account_command(agent, action);
  if (!command_words) return std::unexpected(errors::agent_request_invalid());
  auto folder = resolve_existing_directory(cwd);
  if (!folder) return std::unexpected(std::move(folder.error()));

  const std::string id(agents::agent_kind_id(agent));
  terminals::ProfileLaunchSpec spec;
  spec.id = id;
  spec.kind = command_words->profile_kind;
  spec.args = std::move(command_words->args);
  const terminals::AgentAvailability available{agent, true, std::nullopt};
  auto command =
      terminals::build_profile_launch_command(spec, {&available, 1}, terminals::capture_launch_host_context());
  if (!command) return std::unexpected(errors::agent_unavailable());
  terminals::set_agent_terminal_environment(command->environment);

  terminals::TerminalLaunchRequest request;
  request.terminal_id = std::string(account_terminal_id);
  request.workspace_id = std::string(terminals::global_terminal_key);
  request.tab_id = std::string(account_terminal_tab_id);
  request.name = id + (action == "login" ? " sign in" : " sign out");
  request.kind = id;
  request.profile_id = id;
  request.program = command->program.string();
  request.args = std::move(command->args);
  request.working_folder = std::move(*folder);
  request.environment = std::move(command->environment);
  request.cols = account_terminal_columns;
  request.rows = account_terminal_rows;
  request.title_mode = 2;

  if (!state.terminals) return std::unexpected(errors::agent_operation_failed());
  // The terminal service's own reason is not passed on.
  if (!terminals::replace_global_terminal(state, std::move(request))) {
    return std::unexpected(errors::agent_operation_failed());
  }
  return load_agent_snapshot_response(state, std::nullopt);
}

}  // namespace brindlemoor::runs
