#include "personal_agents/tools/agent_tool_server.hpp"

#include "personal_agents/tools/agent_tools.hpp"
#include "platform/http_server/access_control.hpp"
#include "platform/http_server/loopback_http_server.hpp"
#include "support/json/json_text.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>

namespace brindlemoor::personal_agents {

namespace {

using nlohmann::json;
using platform::HttpReply;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr std::string_view reply_content_type = "text/plain; charset=UTF-8";

platform::HttpServerLimits tool_server_limits() {
  platform::HttpServerLimits limits;
  limits.max_body_bytes = agent_tool_body_limit;
  // A longer declared body with the token is answered from its head, then
  // read past and never kept, so that the answer is not lost to a connection
  // reset over unread bytes; one beyond this closes the connection instead.
  // Without the token the server reads no body past its own small bound.
  limits.max_discarded_body_bytes = 8 * 1024 * 1024;
  return limits;
}

bool turn_over(const CancelSignal& stop, const CancelSignal& cancel) { return stop->load() || cancel->load(); }

// Connections queued before the turn ended reach no tool.
HttpResponse turn_ended() { return HttpResponse{.status = 503, .content_type = {}, .headers = {}, .body = {}}; }

HttpResponse refused() { return platform::text_response(403, "Unauthorized"); }

// A POST to exactly "/tool", without an Origin, whose first Authorization
// header is the whole expected value, compared in constant time; the scheme
// word is written exactly as "Bearer".
bool authorised(const HttpRequest& request, std::string_view expected_authorization) {
  if (request.method != "POST" || request.target != "/tool" || request.header("Origin")) return false;
  const auto authorization = request.header("Authorization");
  return authorization && platform::tokens_equal(*authorization, expected_authorization);
}

json envelope(AgentResult<json> outcome) {
  if (!outcome) return {{"ok", false}, {"error", std::move(outcome.error())}};
  return {{"ok", true}, {"value", std::move(*outcome)}};
}

HttpResponse tool_reply(const json& reply) {
  return HttpResponse{.status = 200,
                      .content_type = std::string(reply_content_type),
                      .headers = {},
                      .body = reply.dump(-1, ' ', false, json::error_handler_t::replace)};
}

AgentResult<json> answer_tool_request(AgentToolServerState& state, const std::string& body) {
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

struct ToolCall {
  std::string body;
  HttpReply reply;
};

}  // namespace

// The HTTP thread screens and reads the requests; the turn's own thread takes
// the accepted ones from `calls` and runs their tools one at a time, so a
// tool that waits keeps the next ones queued.
class AgentToolHttpServer final : public platform::HttpRoutes {
 public:
  // Set before the server is served, read on its thread.
  std::string expected_authorization;
  CancelSignal stop;
  CancelSignal cancel;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<ToolCall> calls;
  bool closed = false;  // the turn is over: what arrives now is turned away

  // Last, so that it stops before the rest goes.
  platform::LoopbackHttpServer http{*this, tool_server_limits()};
  std::uint16_t port = 0;

  std::optional<HttpResponse> screen(const HttpRequest& head) override {
    if (turn_over(stop, cancel)) return turn_ended();
    if (!authorised(head, expected_authorization)) return refused();
    if (head.content_length > agent_tool_body_limit) {
      return tool_reply(envelope(agent_failure("The tool request is too large.")));
    }
    return std::nullopt;
  }

  bool authenticated(const HttpRequest& head) override { return authorised(head, expected_authorization); }

  void handle(HttpRequest request, HttpReply reply) override {
    {
      std::lock_guard lock(mutex);
      if (!closed) {
        calls.push_back(ToolCall{.body = std::move(request.body), .reply = std::move(reply)});
        arrived.notify_one();
        return;
      }
    }
    reply.send(turn_ended());
  }

  // Wakes `next_call` to look at the flags again. Taking the lock first
  // means a waiter between its look and its sleep cannot miss the wake.
  void wake() {
    { const std::lock_guard lock(mutex); }
    arrived.notify_all();
  }

  // The next call to run, or none once the turn is over; sleeps until a
  // call arrives or either flag is set.
  std::optional<ToolCall> next_call() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [this] { return turn_over(stop, cancel) || !calls.empty(); });
    if (turn_over(stop, cancel)) return std::nullopt;
    ToolCall call = std::move(calls.front());
    calls.pop_front();
    return call;
  }

  // Turns away what is still queued; later arrivals are turned away as they come.
  void close() {
    std::deque<ToolCall> left;
    {
      std::lock_guard lock(mutex);
      closed = true;
      left.swap(calls);
    }
    for (const ToolCall& call : left) call.reply.send(turn_ended());
  }
};

AgentResult<std::shared_ptr<AgentToolHttpServer>> bind_agent_tool_server() {
  auto server = std::make_shared<AgentToolHttpServer>();
  auto port = server->http.bind(0);
  if (!port) return agent_failure(tool_server_start_failure);
  server->port = *port;
  return server;
}

std::uint16_t agent_tool_server_port(const AgentToolHttpServer& server) { return server.port; }

namespace {

// Runs the queued calls one at a time until the turn is over.
void serve_tool_calls(AgentToolServerState& state, AgentToolHttpServer& server) {
  while (auto call = server.next_call()) {
    // A tool that throws fails its own request with 500, as it always has,
    // rather than the whole program.
    HttpResponse response{.status = 500, .content_type = {}, .headers = {}, .body = {}};
    try {
      response = tool_reply(envelope(answer_tool_request(state, call->body)));
    } catch (...) {  // NOLINT(bugprone-empty-catch): answered 500 above
    }
    call->reply.send(std::move(response));
  }
}

}  // namespace

void run_personal_agent_tool_server(AgentToolServerState state) {
  if (!state.server || !state.service) return;
  AgentToolHttpServer& server = *state.server;
  server.expected_authorization = "Bearer " + state.token;
  server.stop = state.stop;
  server.cancel = state.cancel;
  try {
    server.http.serve();
  } catch (const std::system_error&) {
    return;  // no thread to serve on: the listener closes with the state
  }
  {
    // Registered outside the server's lock: a flag's store runs these, and
    // their end waits for one that is running.
    const std::stop_callback stopped(state.stop->raised(), [&server] { server.wake(); });
    const std::stop_callback cancelled(state.cancel->raised(), [&server] { server.wake(); });
    serve_tool_calls(state, server);
  }
  server.close();
  server.http.stop();
}

}  // namespace brindlemoor::personal_agents
