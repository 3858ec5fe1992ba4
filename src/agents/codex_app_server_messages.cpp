#include "agents/codex_app_server_messages.hpp"

#include <utility>

namespace brindlemoor::agents {

using nlohmann::json;

json codex_request(std::uint64_t id, std::string_view method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json codex_initialize_params() {
  return {{"clientInfo", {{"name", codex_client_name}, {"version", codex_client_version}}}};
}

json codex_initialize(std::uint64_t id) { return codex_request(id, "initialize", codex_initialize_params()); }

json codex_initialized_notification() {
  return {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}};
}

}  // namespace brindlemoor::agents
