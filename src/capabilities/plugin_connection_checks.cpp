#include "capabilities/plugin_connection_checks.hpp"

#include <utility>

#include "connectors/remote_endpoint.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

namespace brindlemoor::capabilities {

agents::PluginConnectionChecks plugin_connection_checks(const std::filesystem::path& data_folder) {
  agents::PluginConnectionChecks checks;
  checks.bearer_credential = [data_folder](std::string_view connection_id) -> std::optional<std::string> {
    auto vault = platform::open_credential_vault(data_folder);
    if (!vault) return std::nullopt;
    auto credential = storage::read_credential_string(**vault, connection_id);
    if (!credential) return std::nullopt;
    return std::move(*credential);
  };
  checks.remote_endpoint = [](std::string_view url) { return connectors::parse_remote_endpoint_url(url); };
  return checks;
}

}  // namespace brindlemoor::capabilities
