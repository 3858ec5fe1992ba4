#include "connectors/common/connector_http_clients.hpp"

#include <string>
#include <utility>

#include "connectors/remote_plugins/provider_reply.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"
#include "http_client/outbound_settings.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::chrono::seconds connector_connect_timeout{10};
constexpr std::chrono::seconds connector_default_timeout{60};

http_client::HttpClientSettings connector_settings(std::chrono::seconds total) {
  return {.protocol = "https",
          .timeout = total,
          .connect_timeout = connector_connect_timeout,
          .user_agent = std::string(connector_user_agent),
          .ca_file = http_client::outbound_ca_file()};
}

}  // namespace

ConnectorClient build_youtube_http_client(std::chrono::seconds total) {
  auto settings = connector_settings(total);
  settings.max_body_bytes = youtube_reply_read_limit;
  settings.max_announced_body_bytes = youtube_reply_limit;
  settings.skip_failure_bodies = true;
  return http_client::HttpClient::create(std::move(settings));
}

// The Gmail bridge reads Google's MCP replies with it, which are bounded like
// a remote plug-in's.
ConnectorClient build_gmail_http_client() { return build_remote_oauth_http_client(); }

ConnectorClient build_remote_oauth_http_client() { return build_remote_mcp_http_client({}); }

ConnectorClient build_remote_mcp_http_client(std::stop_token stop) {
  auto settings = connector_settings(connector_default_timeout);
  settings.max_body_bytes = provider_reply_read_limit;
  settings.stop = std::move(stop);
  return http_client::HttpClient::create(std::move(settings));
}

}  // namespace brindlemoor::connectors
