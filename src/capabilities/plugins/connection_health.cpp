#include "capabilities/plugins/connection_health.hpp"

#include "capabilities/store/capability_store.hpp"

namespace brindlemoor::capabilities {
namespace {

std::string auth_mode(const PluginConnection& connection) {
  const auto& configuration = connection.configuration;
  if (!configuration.is_object()) return {};
  const auto mode = configuration.find("authMode");
  return mode != configuration.end() && mode->is_string() ? mode->get<std::string>() : std::string();
}

template <class Hook>
bool holds(const Hook& hook, const agents::PluginConnection& connection) {
  return hook && hook(connection);
}

bool is_unusable(const PluginConnection& connection, const agents::PluginConnectionChecks& checks) {
  const std::string mode = auth_mode(connection);
  if (mode == "bearer" && !(checks.bearer_credential && checks.bearer_credential(connection.id))) return true;
  const auto view = launch_view(connection);
  if (connection.plugin_id == "youtube" && !holds(checks.youtube_ready, view)) return true;
  if (connection.plugin_id == "gmail" && !holds(checks.gmail_ready, view)) return true;
  return connection.transport == "http" && mode == "brindlemoor-oauth" && !holds(checks.remote_oauth_connected, view);
}

}  // namespace

void apply_reported_health(std::span<PluginConnection> connections, const agents::PluginConnectionChecks& checks) {
  for (auto& connection : connections) {
    if (is_unusable(connection, checks)) connection.health = unusable_health;
  }
}

}  // namespace brindlemoor::capabilities
