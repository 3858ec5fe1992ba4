#pragma once
// How a remote plug-in's provider wants to be authorised: the probe of its
// MCP endpoint, the challenge it answers with, and the protected-resource
// and authorization-server metadata found from there.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct PluginOAuthMetadata {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::string> revocation_endpoint;
  // As the provider wrote it, or the normalised endpoint when it wrote none.
  std::string resource;
  // Only ever the challenge's own scope.
  std::optional<std::string> scope;
};

inline constexpr std::string_view plugin_oauth_not_requested =
    "This MCP server did not request OAuth. Configure it with no authentication instead.";

// The value of parameter `name` in a WWW-Authenticate text: the first piece
// between commas whose key (after an exact "Bearer " is dropped) equals the
// name without regard to ASCII case, with its quotes removed. A comma inside
// a quoted value splits it.
std::optional<std::string> parse_www_authenticate_param(std::string_view header, std::string_view name);

// One metadata document as JSON; its failure never reaches the user during
// discovery, it only moves on to the next candidate.
std::expected<nlohmann::json, std::string> fetch_oauth_metadata(http_client::HttpClient& client,
                                                                const std::string& url);

// The member as a normalised URL when it passes the remote endpoint rule.
std::expected<std::string, std::string> required_metadata_url(const nlohmann::json& value, std::string_view member);
std::optional<std::string> optional_metadata_url(const nlohmann::json& value, std::string_view member);

// Probes `endpoint` (already normalised by the endpoint rule) and discovers
// its provider. Makes at most six requests.
std::expected<PluginOAuthMetadata, std::string> discover_plugin_oauth_metadata(http_client::HttpClient& client,
                                                                               const std::string& endpoint);

}  // namespace brindlemoor::connectors
