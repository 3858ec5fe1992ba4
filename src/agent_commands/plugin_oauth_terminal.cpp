#include "agent_commands/plugin_oauth_terminal.hpp"

#include "agent_commands/agent_account_action.hpp"
#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/launch/plugin_oauth_launch.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "capabilities/store/capability_store.hpp"
#include "storage/engine/storage_error.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/terminal_service.hpp"

#include <memory>
#include <optional>
#include <system_error>

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using Failure = std::unexpected<std::string>;

constexpr std::string_view invalid_request = "The plugin OAuth request is invalid.";
constexpr std::string_view no_documented_flow =
    "This CLI does not expose a documented MCP OAuth flow that Brindlemoor can launch.";
constexpr std::string_view connection_gone = "The plugin connection no longer exists.";
constexpr std::string_view folder_failed = "Brindlemoor could not prepare the OAuth terminal.";
constexpr std::string_view not_oauth = "This plugin is not configured for OAuth.";
constexpr std::string_view terminal_failed = "The plugin OAuth terminal could not be started.";
constexpr std::string_view refresh_failed = "Brindlemoor could not refresh after starting OAuth.";
constexpr std::uint16_t oauth_terminal_columns = 120;
constexpr std::uint16_t oauth_terminal_rows = 30;

Failure fail(std::string_view text) { return Failure(std::string(text)); }

// The terminal name of an agent whose program has a sign-in flow for plugins that can be started.
std::optional<std::string_view> display_name(AgentKind kind) {
  const auto& row = agents::agent_adapter_manifest_entry(kind);
  if (!row.launch.signs_in_plugins || row.terminal.names.empty()) return std::nullopt;
  return row.terminal.names.front();
}

}  // namespace

std::expected<std::string, std::string> start_plugin_oauth(const core::ApplicationState& state,
                                                           const connectors::PluginOAuthRequest& request) {
  if (!support::parse_uuid(request.id)) return fail(invalid_request);
  const auto shown = display_name(request.agent);
  if (!shown) return fail(no_documented_flow);

  auto connections = capabilities::list_plugin_connections(*state.database);
  if (!connections) return Failure(std::string(storage::format_storage_error(connections.error())));
  const auto row = capabilities::find_plugin_connection_by_id(std::move(*connections), request.id);
  if (!row) return fail(connection_gone);

  std::error_code error;
  const auto folder = *state.data_dir / "plugin-oauth" / row->id;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(folder_failed);
  const auto canonical = std::filesystem::canonical(folder, error);
  if (error) return fail(folder_failed);

  // Its guard puts back any configuration file written for the launch on
  // every way out, unless the terminal takes it over.
  auto plan = agents::build_plugin_oauth_launch(request.agent, capabilities::launch_view(*row), canonical);
  if (!plan) return fail(not_oauth);

  const std::string program_id(agents::agent_kind_id(request.agent));
  terminals::ProfileLaunchSpec spec;
  spec.id = program_id;
  spec.kind = terminals::agent_profile_kind(request.agent);
  spec.args = plan->args;
  const terminals::AgentAvailability available{request.agent, true, std::nullopt};
  auto command =
      terminals::build_profile_launch_command(spec, {&available, 1}, terminals::capture_launch_host_context());
  if (!command) {
    // Arguments or environment the plan made unusable are this launch's
    // fault; anything else means the program cannot be started here.
    if (command.error() == terminals::ProfileLaunchError::invalid_argument ||
        command.error() == terminals::ProfileLaunchError::invalid_environment) {
      return fail(terminal_failed);
    }
    return Failure(std::string(*shown) + " is not installed or could not be started.");
  }
  for (const auto& [name, value] : plan->environment) command->environment[name] = value;
  terminals::set_agent_terminal_environment(command->environment);

  terminals::TerminalLaunchRequest launch;
  launch.terminal_id = std::string(account_terminal_id);
  launch.workspace_id = std::string(terminals::global_terminal_key);
  launch.tab_id = std::string(account_terminal_tab_id);
  launch.name = std::string(*shown) + " \u00B7 " + row->name + " OAuth";
  launch.kind = program_id;
  launch.profile_id = program_id;
  launch.program = command->program.string();
  launch.args = std::move(command->args);
  launch.working_folder = canonical;
  launch.environment = std::move(command->environment);
  launch.cols = oauth_terminal_columns;
  launch.rows = oauth_terminal_rows;
  launch.initial_output = "Brindlemoor OAuth setup \u00B7 " + row->name + " \u00B7 " + std::string(*shown) +
                          "\r\nMCP server: " + plan->server_name + "\r\n" + plan->message + "\r\n\r\n";
  if (plan->guard) launch.config_guard = std::make_shared<agents::ConfigFileGuard>(std::move(*plan->guard));

  if (!state.terminals) return fail(terminal_failed);
  // The stop and the start are one operation, so no other launch slips into
  // the global slot between them.
  if (!terminals::replace_global_terminal(state, std::move(launch))) return fail(terminal_failed);
  auto snapshot = load_agent_snapshot_response(state, std::nullopt);
  if (!snapshot) return fail(refresh_failed);
  return std::move(*snapshot);
}

}  // namespace brindlemoor::runs
