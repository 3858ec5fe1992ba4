#include "capabilities/plugins/plugin_connection_checks.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "connectors/google/google_credentials.hpp"
#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"
#include "connectors/youtube/youtube_tool_arguments.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::capabilities {

bool remote_plugin_oauth_is_connected(const std::filesystem::path& data_folder,
                                      const agents::PluginConnection& connection) {
  if (connection.transport != "http" || !connection.connected || !connection.enabled) return false;
  const auto configuration = nlohmann::json::parse(connection.configuration_json, nullptr, false);
  if (!configuration.is_object()) return false;
  const auto mode = configuration.find("authMode");
  if (mode == configuration.end() || *mode != "brindlemoor-oauth") return false;
  auto vault = platform::open_credential_vault(data_folder);
  if (!vault) return false;
  const auto credential = connectors::load_plugin_oauth_credential(**vault, connection.id);
  return credential && credential->has_value();
}

bool gmail_connection_is_ready(const std::filesystem::path& data_folder, const agents::PluginConnection& connection) {
  if (connection.plugin_id != "gmail" || connection.transport != "builtin") return false;
  if (!connection.connected || !connection.enabled) return false;
  const auto configuration = nlohmann::json::parse(connection.configuration_json, nullptr, false);
  if (!configuration.is_object()) return false;
  const auto pack = configuration.find("permissionPack");
  if (pack == configuration.end() || !pack->is_string() ||
      !connectors::parse_gmail_permission_pack(pack->get_ref<const std::string&>())) {
    return false;
  }
  auto vault = platform::open_credential_vault(data_folder);
  if (!vault) return false;
  const auto credential = connectors::load_gmail_credential(**vault, connection.id);
  return credential && credential->has_value();
}

bool youtube_connection_is_ready(const std::filesystem::path& data_folder, const agents::PluginConnection& connection) {
  if (connection.plugin_id != "youtube" || connection.transport != "builtin" || !connection.connected) return false;
  const auto configuration = nlohmann::json::parse(connection.configuration_json, nullptr, false);
  if (!configuration.is_object()) return false;
  const auto channel = configuration.find("channelId");
  if (channel == configuration.end() || !channel->is_string()) return false;
  const auto& channel_id = channel->get_ref<const std::string&>();
  if (channel_id.size() < 16 || channel_id.size() > 64 || !connectors::is_youtube_identifier_text(channel_id)) {
    return false;
  }
  const auto pack = configuration.find("permissionPack");
  if (pack == configuration.end() || !pack->is_string() ||
      !connectors::parse_youtube_permission_pack(pack->get_ref<const std::string&>())) {
    return false;
  }
  auto vault = platform::open_credential_vault(data_folder);
  if (!vault) return false;
  const auto credential = connectors::load_youtube_credential(**vault, connection.id);
  return credential && credential->has_value();
}

agents::PluginConnectionChecks plugin_connection_checks(const std::filesystem::path& data_folder) {
  agents::PluginConnectionChecks checks;
  checks.bearer_credential = [data_folder](std::string_view connection_id) -> std::optional<std::string> {
    auto vault = platform::open_credential_vault(data_folder);
    if (!vault) return std::nullopt;
    auto credential = storage::read_credential_string(**vault, connection_id);
    if (!credential) return std::nullopt;
    return std::move(*credential);
  };
  checks.remote_oauth_connected = [data_folder](const agents::PluginConnection& connection) {
    return remote_plugin_oauth_is_connected(data_folder, connection);
  };
  checks.gmail_ready = [data_folder](const agents::PluginConnection& connection) {
    return gmail_connection_is_ready(data_folder, connection);
  };
  checks.youtube_ready = [data_folder](const agents::PluginConnection& connection) {
    return youtube_connection_is_ready(data_folder, connection);
  };
  checks.remote_endpoint = [](std::string_view url) { return connectors::parse_remote_endpoint_url(url); };
  return checks;
}

}  // namespace brindlemoor::capabilities
