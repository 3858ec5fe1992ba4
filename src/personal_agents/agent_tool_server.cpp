#include "personal_agents/agent_tool_server.hpp"

#include "personal_agents/agent_tools.hpp"
#include "platform/window_shell/access_control.hpp"
#include "support/json_text.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include <httplib.h>

namespace brindlemoor::personal_agents {

class AgentToolHttpServer {
 public:
  httplib::Server server;
  std::uint16_t port = 0;
};

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto flag_poll_interval = 100ms;
constexpr std::string_view reply_content_type = "text/plain; charset=UTF-8";

bool turn_over(const AgentToolServerState& state) { return state.stop->load() || state.cancel->load(); }

// The whole value of the first Authorization header, compared in constant
// time; the scheme word is written exactly as "Bearer".
bool authorised(const httplib::Request& request, std::string_view expected_authorization) {
  return request.method == "POST" && request.target == "/tool" && !request.has_header("Origin") &&
         request.has_header("Authorization") &&
         platform::tokens_equal(request.get_header_value("Authorization"), expected_authorization);
}

void refuse(httplib::Response& response) {
  response.status = 403;
  response.set_content("Unauthorized", "text/plain");
}

json envelope(AgentResult<json> outcome) {
  if (!outcome) return {{"ok", false}, {"error", std::move(outcome.error())}};
  return {{"ok", true}, {"value", std::move(*outcome)}};
}

AgentResult<json> answer_tool_request(AgentToolServerState& state, bool body_read, const std::string& body) {
  if (!body_read || body.size() > agent_tool_body_limit) return agent_failure("The tool request is too large.");
  auto request = support::parse_json_document(body, support::DuplicateKeys::keep_last);
  if (!request) return agent_failure("Invalid tool request.");
  AgentToolCall call{.service = *state.service,
                     .data_folder = state.data_folder,
                     .agent = state.agent,
                     .group_id = state.group_id,
                     .collaboration_depth = state.collaboration_depth,
                     .cancel = state.cancel,
                     .collaboration_count = state.collaboration_count,
                     .state = &state.state};
  return dispatch_personal_agent_tool(call, request->value);
}

}  // namespace

AgentResult<std::shared_ptr<AgentToolHttpServer>> bind_agent_tool_server() {
  auto server = std::make_shared<AgentToolHttpServer>();
  const int port = server->server.bind_to_any_port("127.0.0.1");
  if (port <= 0 || port > 65'535) return agent_failure(tool_server_start_failure);
  server->port = static_cast<std::uint16_t>(port);
  return server;
}

std::uint16_t agent_tool_server_port(const AgentToolHttpServer& server) { return server.port; }

void run_personal_agent_tool_server(AgentToolServerState state) {
  if (!state.server || !state.service) return;
  httplib::Server& server = state.server->server;
  const std::string expected_authorization = "Bearer " + state.token;

  // One request at a time: a tool that waits keeps the next ones queued.
  server.new_task_queue = [] { return new httplib::ThreadPool(1); };
  // A kept-alive connection would hold the one worker for its idle time.
  server.set_keep_alive_max_count(1);
  // A longer declared body is read past and never kept.
  server.set_payload_max_length(agent_tool_body_limit);
  server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    // Connections queued before the turn ended reach no tool.
    if (turn_over(state)) {
      response.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only POST /tool reaches the handler below, which reads the body before
    // it answers; its exact target is checked there. The route is a literal,
    // so that no pattern is matched against a long path.
    if (request.method != "POST" || request.path != "/tool") {
      refuse(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Post("/tool", [&](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& content) {
    // The body is read, bounded, even when the request is refused, so that
    // the answer is not lost to a connection reset over unread bytes.
    std::string body;
    const bool body_read = content([&](const char* data, std::size_t length) {
      if (body.size() + length > agent_tool_body_limit) return false;
      body.append(data, length);
      return true;
    });
    if (!authorised(request, expected_authorization)) return refuse(response);
    const json reply = envelope(answer_tool_request(state, body_read, body));
    response.status = 200;
    response.set_content(reply.dump(-1, ' ', false, json::error_handler_t::replace), std::string(reply_content_type));
  });

  std::atomic<bool> listening_ended = false;
  std::thread listening;
  try {
    listening = std::thread([&] {
      server.listen_after_bind();
      listening_ended = true;
    });
  } catch (const std::system_error&) {
    return;  // no thread to serve on: the listener closes with the state
  }
  while (!turn_over(state) && !listening_ended) std::this_thread::sleep_for(flag_poll_interval);
  // A stop asked before the server has begun to listen does nothing; ask again.
  while (!listening_ended) {
    server.stop();
    std::this_thread::sleep_for(10ms);
  }
  listening.join();
}

}  // namespace brindlemoor::personal_agents
