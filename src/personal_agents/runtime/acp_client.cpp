#include "personal_agents/runtime/acp_client.hpp"

#include "platform/process/pipe.hpp"

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

// A request, a notification or an answer.
bool is_protocol_message(const json& value) {
  return value.is_object() && (value.contains("method") || value.contains("result") || value.contains("error"));
}

jsonrpc::PeerOptions acp_peer_options(RuntimeProcess& runtime, AcpHandlers handlers) {
  jsonrpc::PeerOptions options;
  options.framing = jsonrpc::Framing::newline;
  // The input is read at each write: once the runtime has ended it is closed, never a stale number.
  options.write = [&input = runtime.input](std::string bytes) -> std::expected<void, std::string> {
    if (!input.valid() || !platform::write_to_pipe(input.get(), bytes)) {
      return std::unexpected(std::string("The runtime connection closed."));
    }
    return {};
  };
  options.on_notification = std::move(handlers.on_notification);
  options.on_request = std::move(handlers.on_request);
  return options;
}

}  // namespace

json acp_initialize_params() {
  return {{"protocolVersion", 1},
          {"clientInfo", {{"name", acp_client_name}, {"version", acp_client_version}}},
          {"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}}};
}

AcpClient::AcpClient(RuntimeProcess& runtime, AcpHandlers handlers)
    : runtime_(runtime), peer_(acp_peer_options(runtime, std::move(handlers))) {}

std::expected<jsonrpc::PendingCall, jsonrpc::RpcError> AcpClient::request(std::uint64_t id, std::string_view method,
                                                                          json params) {
  return peer_.request_numbered(id, method, std::move(params));
}

std::expected<void, jsonrpc::RpcError> AcpClient::notify(std::string_view method, json params) {
  return peer_.notify(method, std::move(params));
}

AcpWait AcpClient::wait(const jsonrpc::PendingCall& call, jsonrpc::Clock::time_point until,
                        const std::stop_token& stop) {
  if (peer_.closed()) return AcpWait::ended;
  if (call.answered()) return AcpWait::answered;
  auto received = runtime_.messages.receive_until(until, stop);
  if (received.disconnected) {
    peer_.close("The runtime's output ended.");
    return AcpWait::ended;
  }
  if (!received.message) return AcpWait::idle;
  const json& message = *received.message;
  // The reader's last word, when it gave up on an oversized line.
  if (const auto transport = message.find("transportError"); transport != message.end() && transport->is_string()) {
    transport_error_ = transport->get<std::string>();
    peer_.close(*transport_error_);
    return AcpWait::ended;
  }
  // Anything else a runtime writes is passed over without an answer, as it always was.
  if (!is_protocol_message(message)) return AcpWait::message;
  // The runtime's reader has parsed it already, and bounded its line to 1 MiB.
  peer_.feed_message(std::move(*received.message));
  return call.answered() ? AcpWait::answered : AcpWait::message;
}

}  // namespace brindlemoor::personal_agents
