#include "agents/codex/codex_app_server_messages.hpp"

#include "jsonrpc/envelope.hpp"

#include <utility>

namespace brindlemoor::agents {

using nlohmann::json;

json codex_request(std::uint64_t id, std::string_view method, json params) {
  return jsonrpc::request_envelope(id, method, std::move(params));
}

json codex_initialize_params() {
  return {{"clientInfo", {{"name", codex_client_name}, {"version", codex_client_version}}}};
}

json codex_initialize(std::uint64_t id) { return codex_request(id, "initialize", codex_initialize_params()); }

json codex_initialized_notification() { return jsonrpc::notification_envelope("initialized", json::object()); }

}  // namespace brindlemoor::agents
