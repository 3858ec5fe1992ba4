#include "terminals/launch/saved_terminal_launch.hpp"

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "platform/process/own_executable.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"
#include "terminals/agent_sessions/session_resume.hpp"
#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/launch/skill_assignments.hpp"
#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/transcripts.hpp"

namespace brindlemoor::terminals {
namespace {

using workspaces::TerminalProfileKind;

constexpr std::string_view assigned_skills_target = "terminal";

// Forgets the transcript: no output, no conversation, nothing to resume.
void start_fresh(AgentTerminalContext& context) {
  context.initial_output.clear();
  context.agent_session_id.reset();
  context.has_user_input = false;
  context.resume_session = false;
}

// The kinds that take MCP servers with the browser tools: PowerShell (for
// the Codex it may run) and the agents whose launch configures MCP.
bool takes_browser_tools(TerminalProfileKind kind) {
  return kind == TerminalProfileKind::powershell || terminal_agent_kind(kind).has_value();
}

// The browser tool server for the terminal's own browser session, rooted at
// its workspace folder, with the servers of its plug-in connections.
std::optional<agents::McpServerEntry> terminal_mcp_servers(const core::ApplicationState& state,
                                                           const workspaces::TerminalProfile& entry,
                                                           const std::filesystem::path& folder) {
  const auto program = platform::own_executable_path();
  if (!program) return std::nullopt;
  auto browser = agents::make_mcp_server_entry(*program, *state.data_dir / "browser-broker.json", entry.id, folder);
  if (!browser) return std::nullopt;
  // Connections that cannot be read are left out rather than keeping the terminal from starting.
  auto connections = capabilities::selected_plugin_connections(*state.database, "terminal", entry.id);
  const std::vector<agents::PluginConnection> none;
  return agents::build_agent_mcp_servers(std::move(*browser), connections ? *connections : none, false, false,
                                         capabilities::plugin_connection_checks(*state.data_dir));
}

// Stored as "automatic", "manual" or none, the entry's name source is also
// the start's title mode: the name follows the agent, is kept, or is decided
// by whether it is a default name.
std::uint8_t title_mode_of(const workspaces::TerminalProfile& entry) {
  if (!entry.name_source) return 2;
  return entry.name_source == workspaces::TerminalNameSource::automatic ? 0 : 1;
}

}  // namespace

AgentTerminalContext restore_saved_terminal_context(const core::ApplicationState& state, std::string_view workspace_id,
                                                    std::string_view terminal_id, bool other_of_same_kind) {
  AgentTerminalContext context;
  // Skills that cannot be read are left out rather than keeping the terminal from starting.
  if (auto skills = collect_assigned_skills(*state.database, assigned_skills_target, terminal_id)) {
    context.assigned_skills = std::move(*skills);
  }
  if (!context.assigned_skills.empty()) {
    context.assigned_skills_text = build_assigned_skills_text(context.assigned_skills);
  }

  auto transcript = load_terminal_transcript(*state.database, workspace_id, terminal_id);
  if (!transcript) return context;
  context.initial_output = std::move(transcript->output);
  context.agent_session_id = std::move(transcript->agent_session_id);
  if (output_reports_resume_failure(context.initial_output)) {
    // The agent could not continue that conversation; showing it again would
    // only repeat the failure, so a new conversation gets an id of its own.
    start_fresh(context);
    context.agent_session_id = support::new_uuid_text();
  } else if (context.agent_session_id == fresh_session_marker) {
    context.agent_session_id.reset();
    context.has_user_input = false;
    context.resume_session = false;
  } else {
    context.has_user_input = transcript->has_user_input;
    context.resume_session = true;
  }

  if (other_of_same_kind && context.has_user_input &&
      (!context.agent_session_id || context.agent_session_id == latest_session_marker)) {
    start_fresh(context);
  }
  return context;
}

std::string saved_terminal_profile_id(const workspaces::TerminalProfile& entry) {
  return entry.profile_id ? *entry.profile_id : std::string(profile_kind_id(entry.kind));
}

std::expected<SavedTerminalLaunch, ipc::CommandError> prepare_saved_terminal_launch(
    const core::ApplicationState& state, std::string_view workspace_id, std::string_view tab_id,
    const workspaces::TerminalProfile& entry, const std::filesystem::path& folder, bool other_of_same_kind) {
  if (!state.database || !state.data_dir) return std::unexpected(terminal_operation_failed());
  auto context = restore_saved_terminal_context(state, workspace_id, entry.id, other_of_same_kind);
  // "The latest" conversation is the folder's own newest where the agent's
  // store tells it: the agent's own way to continue takes the newest of any
  // folder, another workspace's included.
  if (context.agent_session_id == latest_session_marker) {
    if (auto newest = newest_agent_session(profile_kind_id(entry.kind), folder.string())) {
      context.agent_session_id = std::move(newest);
    }
  }

  SavedTerminalLaunch launch;
  std::optional<agents::McpServerEntry> mcp_server;
  if (browser_broker_available(state) && takes_browser_tools(entry.kind)) {
    mcp_server = terminal_mcp_servers(state, entry, folder);
    if (!mcp_server) return std::unexpected(terminal_operation_failed());
    launch.uses_browser_tools = true;
  }

  auto request = build_agent_terminal_launch(AgentTerminalLaunch{.terminal_id = entry.id,
                                                                 .workspace_id = std::string(workspace_id),
                                                                 .tab_id = std::string(tab_id),
                                                                 .name = entry.name,
                                                                 .terminal_kind = entry.kind,
                                                                 .profile_id = saved_terminal_profile_id(entry),
                                                                 .effort = entry.effort,
                                                                 .model = entry.model,
                                                                 .permission_mode = entry.permission_mode,
                                                                 .working_folder = folder,
                                                                 .mcp_server = std::move(mcp_server),
                                                                 .capabilities_root = *state.data_dir,
                                                                 .context = std::move(context)});
  if (!request) return std::unexpected(request.error());
  request->title_mode = title_mode_of(entry);
  // A Claude terminal whose background session outlived the last run continues in it.
  if (auto attached = attach_owned_claude_session(*request); !attached) return std::unexpected(attached.error());
  launch.request = std::move(*request);
  return launch;
}

}  // namespace brindlemoor::terminals
