#include "connectors/google/gmail_mcp_bridge.hpp"

#include <algorithm>
#include <mutex>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_tokens.hpp"
#include "connectors/remote_plugins/remote_mcp_bridge.hpp"
#include "jsonrpc/envelope.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view gmail_bridge_unauthorized = "The Gmail authorization is unavailable. Reconnect Gmail.";
constexpr std::string_view gmail_bridge_pack_invalid = "The Gmail permission pack is invalid.";
constexpr std::string_view gmail_bridge_grant_changed = "The Gmail permission grant changed. Reconnect Gmail.";
constexpr std::string_view gmail_bridge_client_unavailable = "Brindlemoor could not initialize the Gmail connection.";
constexpr std::string_view unnamed_gmail_account = "Connected Gmail account";
constexpr std::size_t gmail_protocol_version_limit = 64;

const RemoteMcpSentences& gmail_mcp_sentences() {
  static const RemoteMcpSentences sentences{
      .input_unreadable = "The Gmail MCP input could not be read.",
      .request_too_large = "The Gmail MCP request was too large.",
      .output_unwritable = "The Gmail MCP response could not be written.",
      .unreachable = "The Gmail MCP server could not be reached.",
      .refused_statuses = {{401, "The Gmail authorization expired. Reconnect Gmail."},
                           {403,
                            "Gmail denied this request. Check the enabled APIs, OAuth scopes, and Workspace Developer "
                            "Preview access."},
                           {429, "The Gmail API quota or rate limit has been reached."}},
      .request_failed = "The Gmail MCP request failed.",
      .reply_too_large = "The Gmail MCP response was too large.",
      .reply_unreadable = "The Gmail MCP response could not be read.",
      .reply_not_utf8 = "The Gmail MCP returned an invalid response.",
      .invalid_event_stream = "The Gmail MCP returned an invalid event stream.",
      .invalid_response = "The Gmail MCP returned an invalid response.",
  };
  return sentences;
}

bool calls_connection_info(const json& message) {
  if (!message.is_object() || message.value("method", json()) != "tools/call") return false;
  const json::json_pointer name("/params/name");
  return message.contains(name) && message.at(name) == gmail_connection_info_tool;
}

json connection_info_answer(const json& message, const std::string& address, std::string_view pack) {
  const json info = {{"emailAddress", address.empty() ? std::string(unnamed_gmail_account) : address},
                     {"permissionPack", std::string(pack)}};
  const auto id = message.find("id");
  return jsonrpc::result_envelope(id != message.end() ? *id : json(),
                                  {{"content", json::array({{{"text", info.dump()}, {"type", "text"}}})},
                                   {"isError", false},
                                   {"structuredContent", info}});
}

// Every reply whose /result/tools list lacks the local tool gets it last.
void add_connection_info_tool(const json& message, std::vector<json>& replies) {
  if (!message.is_object() || message.value("method", json()) != "tools/list") return;
  const json::json_pointer tools_at("/result/tools");
  for (auto& reply : replies) {
    if (!reply.contains(tools_at) || !reply.at(tools_at).is_array()) continue;
    auto& tools = reply.at(tools_at);
    const bool listed = std::any_of(tools.begin(), tools.end(), [](const json& tool) {
      return tool.is_object() && tool.value("name", json()) == gmail_connection_info_tool;
    });
    if (!listed) tools.push_back(gmail_connection_info_entry());
  }
}

// The bridge's access token, renewed once it counts as expired. A failed
// renewal keeps the old token, so the next message tries again.
class GmailBridgeToken {
 public:
  GmailBridgeToken(http_client::HttpClient& client, const GmailCredential& credential, GmailAccessToken first)
      : client_(client), credential_(credential), token_(std::move(first)) {}

  std::expected<RemoteMcpAccess, std::string> access() {
    std::lock_guard lock(mutex_);
    if (std::chrono::steady_clock::now() >= token_.expires_at) {
      auto renewed = refresh_gmail_access_token(client_, credential_);
      if (!renewed) return std::unexpected(std::move(renewed.error()));
      token_ = std::move(*renewed);
    }
    return RemoteMcpAccess{gmail_mcp_endpoint(), token_.token};
  }

 private:
  http_client::HttpClient& client_;
  const GmailCredential& credential_;
  std::mutex mutex_;
  GmailAccessToken token_;
};

}  // namespace

json gmail_connection_info_entry() {
  return {{"annotations", {{"destructiveHint", false}, {"idempotentHint", true}, {"readOnlyHint", true}}},
          {"description", "Return the Gmail address and permission pack connected to this Brindlemoor MCP bridge."},
          {"inputSchema", {{"additionalProperties", false}, {"properties", json::object()}, {"type", "object"}}},
          {"name", gmail_connection_info_tool}};
}

std::optional<std::string> run_gmail_mcp_bridge(platform::CredentialVault& vault, std::string_view connection_id,
                                                std::string_view permission_pack, int input, int output) {
  auto loaded = load_gmail_credential(vault, connection_id);
  if (!loaded) return std::move(loaded.error());
  if (!*loaded) return std::string(gmail_bridge_unauthorized);
  const GmailCredential credential = std::move(**loaded);
  const auto scopes = gmail_scopes_for_pack(permission_pack);
  if (!scopes) return std::string(gmail_bridge_pack_invalid);
  for (const auto& scope : *scopes) {
    if (std::find(credential.scopes.begin(), credential.scopes.end(), scope) == credential.scopes.end()) {
      return std::string(gmail_bridge_grant_changed);
    }
  }
  auto client = build_gmail_http_client();
  if (!client) return std::string(gmail_bridge_client_unavailable);
  auto first = refresh_gmail_access_token(*client, credential);
  if (!first) return std::move(first.error());
  GmailBridgeToken token(*client, credential, std::move(*first));
  const std::string pack(permission_pack);
  return run_remote_mcp_bridge(
      input, output, gmail_mcp_sentences(),
      {.access = [&token] { return token.access(); },
       .accepts_protocol_version =
           [](std::string_view version) { return is_valid_oauth_text(version, gmail_protocol_version_limit); },
       .answer_locally = [&](const json& message) -> std::optional<json> {
         if (!calls_connection_info(message)) return std::nullopt;
         return connection_info_answer(message, credential.email_address, pack);
       },
       .amend_replies = add_connection_info_tool});
}

}  // namespace brindlemoor::connectors
