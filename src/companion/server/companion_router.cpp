#include "companion/server/companion_router.hpp"

#include "companion/pairing/companion_pairing_route.hpp"
#include "companion/pairing/paired_devices.hpp"
#include "companion/server/companion_handlers.hpp"
#include "companion/server/companion_response.hpp"
#include "companion/views/companion_json.hpp"
#include "companion/views/companion_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace brindlemoor::companion {
namespace {

constexpr std::string_view companion_script = "(() => {})();";

struct AgentPattern {
  std::string_view method, prefix;
  std::optional<std::string_view> suffix;
  std::string_view operation;
};

constexpr std::array<AgentPattern, 8> agent_patterns = {{
    {"GET", "/api/agents/", std::nullopt, "agent-detail"},
    {"POST", "/api/agents/", "/message", "agent-send"},
    {"POST", "/api/agents/", "/stop", "agent-stop"},
    {"POST", "/api/agents/", "/approval", "agent-approve"},
    {"GET", "/api/agent-groups/", std::nullopt, "group-detail"},
    {"POST", "/api/agent-groups/", "/message", "group-send"},
    {"POST", "/api/agent-groups/", "/stop", "group-stop"},
    {"POST", "/api/agent-groups/", "/approval", "group-approve"},
}};

using Handler = void (*)(CompanionRequest, const CompanionServices&, const std::string&);

struct ResourcePattern {
  std::string_view method, prefix;
  std::optional<std::string_view> suffix;
  Handler handler;
};

template <auto Slot>
void serve_detail(CompanionRequest request, const CompanionServices& services, const std::string& id) {
  serve_companion_detail(std::move(request), services.*Slot, id);
}

constexpr std::array<ResourcePattern, 8> resource_patterns = {{
    {"GET", "/api/tasks/", std::nullopt, serve_detail<&CompanionServices::task_detail>},
    {"GET", "/api/terminals/", std::nullopt, serve_detail<&CompanionServices::terminal_detail>},
    {"POST", "/api/terminals/", "/input", handle_companion_terminal_input},
    {"POST", "/api/threads/", "/message", handle_companion_thread_message},
    {"GET", "/api/threads/", std::nullopt, serve_detail<&CompanionServices::thread_view>},
    {"GET", "/api/swarm/runs/", std::nullopt, serve_detail<&CompanionServices::team_run_view>},
    {"POST", "/api/swarm/runs/", "/approve", handle_companion_plan_approval},
    {"POST", "/api/swarm/runs/", "/revise", handle_companion_plan_revision},
}};

bool protocol_supported(const CompanionHeaders& headers) {
  return std::ranges::all_of(headers, [](const auto& field) {
    return !equals_ascii_case_insensitive(field.first, "X-Brindlemoor-Protocol") || field.second == "1";
  });
}

void serve_snapshot(CompanionRequest request, const CompanionServices& services) {
  if (!services.snapshot) return send_companion_error(std::move(request), 503, "The companion action is unavailable.");
  auto value = services.snapshot();
  if (!value) return send_companion_error(std::move(request), 500, value.error());
  send_companion_json(std::move(request), 200, sanitize_companion_json(*value));
}

// The token of the first Authorization field when it is exactly the scheme bearer and one word.
std::optional<std::string_view> companion_bearer_token(const CompanionHeaders& headers) {
  const auto field = std::ranges::find_if(
      headers, [](const auto& header) { return equals_ascii_case_insensitive(header.first, "authorization"); });
  if (field == headers.end()) return std::nullopt;
  const auto words = support::split_white_space(field->second);
  if (words.size() != 2 || !equals_ascii_case_insensitive(words[0], "bearer")) return std::nullopt;
  return words[1];
}

}  // namespace

std::optional<std::string> authenticate_companion_device(const CompanionHeaders& headers,
                                                         SharedCompanionState& shared) {
  const auto token = companion_bearer_token(headers);
  if (!token) return std::nullopt;
  std::lock_guard lock(shared.lock);
  auto id = find_paired_device(shared.state.paired_tokens, *token);
  if (id) shared.state.device_last_seen[*id] = CompanionClock::now();
  return id;
}

bool carries_paired_token(const CompanionHeaders& headers, SharedCompanionState& shared) {
  const auto token = companion_bearer_token(headers);
  if (!token) return false;
  std::lock_guard lock(shared.lock);
  return find_paired_device(shared.state.paired_tokens, *token).has_value();
}

std::optional<CompanionRequest> screen_companion_request(CompanionRequest request, SharedCompanionState& state,
                                                         const CompanionSecretStore& store) {
  if (!protocol_supported(request.headers)) {
    send_companion_error(std::move(request), 400, "Unsupported companion protocol. Update both apps.");
    return std::nullopt;
  }
  const std::string path = request.path.substr(0, request.path.find('?'));
  const std::string method = request.method;
  if (method == "GET" && path == "/") {
    write_companion_response(std::move(request), 200, "text/html; charset=utf-8", companion_page);
  } else if (method == "GET" && path == "/companion.js") {
    write_companion_response(std::move(request), 200, "text/javascript; charset=utf-8", companion_script);
  } else if (method == "POST" && path == "/api/pair") {
    handle_companion_pairing(std::move(request), state, store);
  } else if (path.starts_with("/api/") && !authenticate_companion_device(request.headers, state)) {
    send_companion_error(std::move(request), 401, "This phone is not paired with Brindlemoor.");
  } else {
    return request;
  }
  return std::nullopt;
}

void serve_companion_service(CompanionRequest request, const CompanionServices& services) {
  const std::string path = request.path.substr(0, request.path.find('?'));
  const std::string method = request.method;
  if (method == "GET" && path == "/api/snapshot") return serve_snapshot(std::move(request), services);
  if (method == "GET" && path == "/api/agents")
    return handle_companion_agent_operation(std::move(request), services, "list", "");
  for (const auto& pattern : agent_patterns) {
    if (method != pattern.method) continue;
    if (auto id = companion_path_parameter(path, pattern.prefix, pattern.suffix))
      return handle_companion_agent_operation(std::move(request), services, pattern.operation, *id);
  }
  for (const auto& pattern : resource_patterns) {
    if (method != pattern.method) continue;
    if (auto id = companion_path_parameter(path, pattern.prefix, pattern.suffix))
      return pattern.handler(std::move(request), services, *id);
  }
  send_companion_error(std::move(request), 404, "The companion route does not exist.");
}

void route_companion_request(CompanionRequest request, SharedCompanionState& state, const CompanionSecretStore& store,
                             const CompanionServices& services) {
  if (auto authenticated = screen_companion_request(std::move(request), state, store))
    serve_companion_service(std::move(*authenticated), services);
}

}  // namespace brindlemoor::companion
