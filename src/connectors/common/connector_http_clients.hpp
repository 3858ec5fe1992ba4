#pragma once
// The HTTPS clients of the connectors: 10 seconds to connect, no redirect
// followed, no proxy, the program's user agent, and the certificate
// authorities of BRINDLEMOOR_CA_FILE when it is set.

#include <chrono>
#include <expected>
#include <stop_token>
#include <string_view>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

inline constexpr std::string_view connector_user_agent = "Brindlemoor-Desktop/0.1";

using ConnectorClient = std::expected<http_client::HttpClient, http_client::HttpError>;

// The YouTube connector's client, with the given total time-out.
ConnectorClient build_youtube_http_client(std::chrono::seconds total);
// 60 seconds in total; replies held to the remote MCP reply limit.
ConnectorClient build_gmail_http_client();
// For the remote plug-ins' OAuth endpoints; 60 seconds in total.
ConnectorClient build_remote_oauth_http_client();
// For one message a relay forwards to a remote MCP server: as the OAuth
// endpoints' client, and ended at once when `stop` is raised.
ConnectorClient build_remote_mcp_http_client(std::stop_token stop);

}  // namespace brindlemoor::connectors
