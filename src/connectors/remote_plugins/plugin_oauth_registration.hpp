#pragma once
// Dynamic client registration with a remote plug-in's provider, for a user
// who brought no client of their own.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct PluginOAuthClient {
  std::string client_id;
  std::optional<std::string> client_secret;  // none: a public client
};

inline constexpr std::string_view plugin_registration_unavailable =
    "This provider does not allow automatic OAuth client registration. Use an API key where offered, or enter a "
    "provider-approved OAuth client ID.";

// The product's public web address, sent as the registered client's URI.
inline constexpr std::string_view product_web_address = "https://brindlemoor.app/";

// Registers a public client whose one redirect URI is `redirect_uri`.
std::expected<PluginOAuthClient, std::string> register_plugin_oauth_client(http_client::HttpClient& client,
                                                                           const PluginOAuthMetadata& metadata,
                                                                           const std::string& redirect_uri);

}  // namespace brindlemoor::connectors
