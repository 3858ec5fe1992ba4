#include "connectors/connector_http_clients.hpp"

#include <string>

#include "connectors/provider_reply.hpp"
#include "connectors/youtube_api_reply.hpp"
#include "http_client/outbound_settings.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::chrono::seconds connector_connect_timeout{10};
constexpr std::chrono::seconds connector_default_timeout{60};

ConnectorClient connector_client(std::chrono::seconds total) {
  return http_client::HttpClient::create({.protocol = "https",
                                          .timeout = total,
                                          .connect_timeout = connector_connect_timeout,
                                          .user_agent = std::string(connector_user_agent),
                                          .ca_file = http_client::outbound_ca_file()});
}

}  // namespace

ConnectorClient build_youtube_http_client(std::chrono::seconds total) {
  return http_client::HttpClient::create({.protocol = "https",
                                          .timeout = total,
                                          .connect_timeout = connector_connect_timeout,
                                          .user_agent = std::string(connector_user_agent),
                                          .ca_file = http_client::outbound_ca_file(),
                                          .max_body_bytes = youtube_reply_read_limit,
                                          .max_announced_body_bytes = youtube_reply_limit,
                                          .skip_failure_bodies = true});
}

// The Gmail bridge reads Google's MCP replies with it, which are bounded like
// a remote plug-in's.
ConnectorClient build_gmail_http_client() {
  return http_client::HttpClient::create({.protocol = "https",
                                          .timeout = connector_default_timeout,
                                          .connect_timeout = connector_connect_timeout,
                                          .user_agent = std::string(connector_user_agent),
                                          .ca_file = http_client::outbound_ca_file(),
                                          .max_body_bytes = provider_reply_read_limit});
}

ConnectorClient build_remote_oauth_http_client() {
  return http_client::HttpClient::create({.protocol = "https",
                                          .timeout = connector_default_timeout,
                                          .connect_timeout = connector_connect_timeout,
                                          .user_agent = std::string(connector_user_agent),
                                          .ca_file = http_client::outbound_ca_file(),
                                          .max_body_bytes = provider_reply_read_limit});
}

}  // namespace brindlemoor::connectors
