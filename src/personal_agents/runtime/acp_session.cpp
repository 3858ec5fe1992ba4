#include "personal_agents/runtime/acp_session.hpp"

#include "agents/mcp/mcp_server_entry.hpp"
#include "agents/mcp/mcp_server_lists.hpp"
#include "agents/mcp/plugin_mcp_servers.hpp"
#include "browser/broker/broker.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "personal_agents/records/agent_capabilities.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/runtime/acp_client.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/runtime_models.hpp"
#include "personal_agents/runtime/runtime_updates.hpp"
#include "personal_agents/tools/agent_tool_server.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/turn_prompt.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "support/threads/owned_thread.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;
using SessionClock = std::chrono::steady_clock;

std::string session_text(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::filesystem::path session_data_folder(const core::ApplicationState& state) {
  return state.data_dir ? *state.data_dir : std::filesystem::path();
}

json name_value_list(const agents::EnvironmentMap& environment) {
  json list = json::array();
  for (const auto& [name, value] : environment) list.push_back({{"name", name}, {"value", value}});
  return list;
}

// What the session must undo, whichever way it ends.
struct SessionResources {
  std::shared_ptr<browser::BrowserBroker> broker;
  std::optional<support::Uuid> browser_session;
  CancelSignal tool_server_stop = std::make_shared<support::WaitableFlag>();
  CancelSignal cancel;
  RuntimeProcess* runtime = nullptr;
  // Woken by the stop flag, once a tool call under way has ended.
  support::OwnedThread tool_server;

  ~SessionResources() {
    if (broker && browser_session) (void)close_broker_browser_session(*broker, *browser_session);
    tool_server_stop->store(true);
    if (cancel) cancel->store(true);
    if (runtime != nullptr) end_runtime(std::move(*runtime));
    tool_server.join();
  }
};

struct PreparedSession {
  std::filesystem::path files_folder;
  json mcp_servers;
};

AgentResult<std::vector<agents::PluginConnection>> selected_ready_plugins(const core::ApplicationState& state,
                                                                          const json& settings) {
  auto ids = read_capability_ids(settings, "pluginIds");
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<agents::PluginConnection> chosen;
  if (ids->empty()) return chosen;
  if (!state.database) return agent_failure("Plugins could not be loaded.");
  auto connections = capabilities::list_plugin_connections(*state.database);
  if (!connections) return agent_failure("Plugins could not be loaded.");
  for (const auto& connection : *connections) {
    if (is_agent_ready(connection) && std::find(ids->begin(), ids->end(), connection.id) != ids->end()) {
      chosen.push_back(capabilities::launch_view(connection));
    }
  }
  return chosen;
}

// Steps before anything is written to the runtime: the tool server, the
// browser session and the server list.
AgentResult<PreparedSession> prepare_session(const AcpSessionInputs& inputs, SessionResources& resources) {
  const auto data = session_data_folder(inputs.state);
  const auto agent_id = profile_text(inputs.settings, &AgentProfile::id);
  auto folder = agent_folder_path(data, agent_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto files_folder = agent_files_folder(*folder);

  auto server = bind_agent_tool_server();
  if (!server) return std::unexpected(std::move(server.error()));
  const auto port = agent_tool_server_port(**server);
  AgentToolServerState tool_state{support::new_uuid_text(),
                                  inputs.group_id,
                                  *server,
                                  inputs.settings,
                                  resources.tool_server_stop,
                                  inputs.cancel,
                                  inputs.service,
                                  data,
                                  inputs.collaboration_depth,
                                  0,
                                  inputs.state};
  const auto token = tool_state.token;
  try {
    resources.tool_server =
        support::OwnedThread("bm-agent-tools", [tool_state = std::move(tool_state)](std::stop_token) mutable {
          run_personal_agent_tool_server(std::move(tool_state));
        });
  } catch (const std::system_error&) {
    return agent_failure(tool_server_start_failure);
  }

  const auto session = support::new_uuid_v4();
  const auto session_text = support::to_string(session);
  if (inputs.state.browser_broker && browser::browser_broker_running(*inputs.state.browser_broker)) {
    auto root = browser::canonicalize_existing_directory(files_folder);
    if (!root || !browser::register_broker_browser_session(*inputs.state.browser_broker, session,
                                                           browser::BrokerBrowserSession{*root, true})) {
      return agent_failure("The agent browser could not be registered.");
    }
    resources.broker = inputs.state.browser_broker;
    resources.browser_session = session;
  }
  {
    auto workers = inputs.service->agent_workers->lock();
    if (auto* record = workers.find(agent_id)) record->browser_session_id = session_text;
  }

  std::error_code failed;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return agent_failure("The desktop executable is unavailable.");
  auto entry = agents::make_mcp_server_entry(program, data / "browser-broker.json", session_text, files_folder);
  if (!entry) return agent_failure("The browser configuration is invalid.");
  auto plugins = selected_ready_plugins(inputs.state, inputs.settings);
  if (!plugins) return std::unexpected(std::move(plugins.error()));
  const auto servers = agents::build_agent_mcp_servers(std::move(*entry), *plugins, false, false,
                                                       capabilities::plugin_connection_checks(data));
  // The browser server is given only its own three variables: the plug-ins'
  // tokens travel to their own servers and nowhere else.
  const auto environment = agents::build_mcp_server_environment(servers);
  const auto browser_environment = agents::build_browser_environment(servers);
  if (!environment || !browser_environment) return agent_failure("The browser environment is invalid.");
  const auto program_text = agents::path_text(servers.program_path);
  if (!program_text) return agent_failure("The app executable is unavailable.");

  json list = json::array();
  list.push_back({{"name", "brindlemoor_browser"},
                  {"command", *program_text},
                  {"args", agents::browser_mcp_server_args(servers.program_path).value_or(std::vector<std::string>{})},
                  {"env", name_value_list(*browser_environment)}});
  list.push_back({{"name", "brindlemoor_agents"},
                  {"command", *program_text},
                  {"args", json::array({"--brindlemoor-personal-agent-mcp"})},
                  {"env", json::array({json{{"name", "BRINDLEMOOR_AGENT_TOOL_PORT"}, {"value", std::to_string(port)}},
                                       json{{"name", "BRINDLEMOOR_AGENT_TOOL_TOKEN"}, {"value", token}}})}});
  for (auto& plugin : agents::build_acp_mcp_servers_json(servers.plugin_servers)) list.push_back(std::move(plugin));
  return PreparedSession{files_folder, std::move(list)};
}

// The streaming row: shown to the front end, never written to the transcript.
void show_reply(const AcpSessionInputs& inputs, const RuntimeTurnState& turn, const std::string& started_at) {
  if (!inputs.service->message_observer) return;
  auto row = new_chat_row("assistant", turn.reply_text, &inputs.settings);
  row.id = turn.turn_id;
  row.created_at = started_at;
  row.streaming = true;
  tell_message_observer(*inputs.service, turn.agent_id, inputs.group_id, record_json(row));
}

bool advertises_http_mcp(const json& initialize_result) {
  const json::json_pointer path("/agentCapabilities/mcpCapabilities/http");
  return initialize_result.contains(path) && initialize_result.at(path) == true;
}

// The turn's side of the conversation: its calls wait for their answers
// while the runtime's messages are handled as they come, the streamed text
// is shown at most once per flush interval, and the user's stop or a limit
// ends the wait.
class AcpTurn {
 public:
  AcpTurn(const AcpSessionInputs& inputs, RuntimeProcess& runtime, RuntimeTurnState& turn)
      : inputs_(inputs),
        turn_(turn),
        stopped_(inputs.cancel->raised()),
        client_(runtime,
                AcpHandlers{[this](const std::string& method, json params) { on_notification(method, params); },
                            [this](const std::string& method, json params, jsonrpc::Responder responder) {
                              on_request(method, params, std::move(responder));
                            }}) {}

  // Sends the request and waits for its answer until `deadline` on the
  // service's clock (and never past the turn's limit).
  AgentResult<json> call(std::uint64_t id, std::string_view method, json params,
                         std::chrono::steady_clock::time_point deadline) {
    auto pending = client_.request(id, method, std::move(params));
    if (!pending) return agent_failure(runtime_connection_closed);
    auto& service = *inputs_.service;
    for (;;) {
      if (failure_) return std::unexpected(*failure_);
      if (turn_.reply_text.size() > flushed_ && SessionClock::now() - last_flush_ >= reply_flush_interval) {
        show_reply(inputs_, turn_, started_at_);
        flushed_ = turn_.reply_text.size();
        last_flush_ = SessionClock::now();
      }
      if (inputs_.cancel->load()) {
        if (!session_id.empty()) static_cast<void>(client_.notify("session/cancel", {{"sessionId", session_id}}));
        return agent_failure(stopped_by_user);
      }
      const auto now = service.clock();
      if (now > turn_deadline_ || now > deadline) return agent_failure(runtime_timed_out);

      // Sleeps until a message, the user's stop, the next look at the turn's
      // clock or, with streamed text not yet shown, the end of the flush interval.
      auto until = turn_wait_end(service, std::min(turn_deadline_, deadline));
      if (turn_.reply_text.size() > flushed_) until = std::min(until, last_flush_ + reply_flush_interval);
      switch (client_.wait(*pending, until, stopped_)) {
        case AcpWait::answered:
          if (failure_) return std::unexpected(*failure_);
          return answer_of(pending->take());
        case AcpWait::ended:
          return std::unexpected(client_.transport_error().value_or(std::string(runtime_exited)));
        case AcpWait::message:
        case AcpWait::idle:
          break;
      }
    }
  }

  std::string session_id;

 private:
  AgentResult<json> answer_of(jsonrpc::CallResult answer) const {
    if (answer) return std::move(*answer);
    return std::unexpected(std::string(runtime_display_name(profile_text(inputs_.settings, &AgentProfile::runtime))) +
                           ": " + std::string(support::cut_at_char_count(answer.error().message, 500)));
  }

  // The first failure of a handler ends the turn; later messages change nothing.
  void on_notification(const std::string& method, const json& params) {
    if (failure_) return;
    if (auto handled = handle_runtime_notification(turn_, method, params); !handled) failure_ = handled.error();
  }

  void on_request(const std::string& method, const json& params, jsonrpc::Responder responder) {
    if (failure_) return;
    if (auto handled = handle_runtime_request(turn_, method, params, std::move(responder)); !handled) {
      failure_ = handled.error();
    }
  }

  const AcpSessionInputs& inputs_;
  RuntimeTurnState& turn_;
  const std::stop_token stopped_;
  const std::string started_at_ = support::now_rfc3339_offset();
  const std::chrono::steady_clock::time_point turn_deadline_ = inputs_.service->clock() + acp_turn_limit;
  std::size_t flushed_ = 0;
  SessionClock::time_point last_flush_ = SessionClock::now();
  std::optional<std::string> failure_;
  AcpClient client_;
};

}  // namespace

std::optional<std::string> read_worker_turn_id(PersonalAgentService& service, std::string_view agent_id) {
  auto workers = service.agent_workers->lock();
  const auto* record = workers.find(agent_id);
  return record != nullptr ? std::optional(record->turn_id) : std::nullopt;
}

bool has_http_mcp_server(const json& mcp_servers) {
  if (!mcp_servers.is_array()) return false;
  return std::any_of(mcp_servers.begin(), mcp_servers.end(),
                     [](const json& server) { return session_text(server, "type") == "http"; });
}

AgentResult<std::string> run_acp_client(const AcpSessionInputs& inputs, RuntimeProcess runtime) {
  SessionResources resources;
  resources.cancel = inputs.cancel;
  resources.runtime = &runtime;
  auto& service = *inputs.service;

  auto prepared = prepare_session(inputs, resources);
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  const auto agent_id = profile_text(inputs.settings, &AgentProfile::id);
  RuntimeTurnState turn{service,
                        session_data_folder(inputs.state),
                        agent_id,
                        inputs.group_id,
                        inputs.settings,
                        read_worker_turn_id(service, agent_id).value_or(std::string()),
                        {},
                        {},
                        inputs.cancel};
  AcpTurn acp(inputs, runtime, turn);
  const auto setup_deadline = service.clock() + acp_setup_limit;

  auto initialized = acp.call(acp_initialize_id, "initialize", acp_initialize_params(), setup_deadline);
  if (!initialized) return std::unexpected(std::move(initialized.error()));
  if (has_http_mcp_server(prepared->mcp_servers) && !advertises_http_mcp(*initialized)) {
    return agent_failure(
        "This runtime version cannot attach HTTP MCP connections. Update it or use a stdio connection.");
  }

  auto session =
      acp.call(acp_session_new_id, "session/new",
               {{"cwd", prepared->files_folder.string()}, {"mcpServers", prepared->mcp_servers}}, setup_deadline);
  if (!session) return std::unexpected(std::move(session.error()));
  acp.session_id = session_text(*session, "sessionId");
  if (acp.session_id.empty()) return agent_failure("The runtime did not create a chat session.");

  if (model_change_needed(inputs.settings, *session)) {
    auto changed =
        acp.call(acp_set_model_id, "session/set_model",
                 {{"sessionId", acp.session_id}, {"modelId", profile_text(inputs.settings, &AgentProfile::model)}},
                 setup_deadline);
    if (!changed) return std::unexpected(std::move(changed.error()));
  }

  if (!inputs.state.database) return agent_failure("Skills could not be loaded.");
  auto prompt = turn_prompt_params(
      acp.session_id, TurnPromptInputs{turn.data_folder, *inputs.state.database, inputs.settings, inputs.prompt,
                                       inputs.group_id, std::chrono::system_clock::now()});
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  // Once the prompt is out, only the turn's own limit holds.
  auto answered =
      acp.call(acp_prompt_id, "session/prompt", std::move(*prompt), std::chrono::steady_clock::time_point::max());
  if (!answered) return std::unexpected(std::move(answered.error()));
  if (support::trim_white_space(turn.reply_text).empty()) return std::string(no_text_reply);
  return turn.reply_text;
}

}  // namespace brindlemoor::personal_agents
