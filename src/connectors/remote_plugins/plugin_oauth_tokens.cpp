#include "connectors/remote_plugins/plugin_oauth_tokens.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "connectors/google/token_reply_members.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"
#include "support/encoding/form_encoding.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view exchange_unreachable = "The provider token exchange could not be reached.";
constexpr std::string_view exchange_rejected = "The provider rejected the OAuth authorization code.";
constexpr std::string_view exchange_invalid = "The provider returned an invalid OAuth token response.";
constexpr std::string_view credential_unencodable = "Brindlemoor could not store the plugin authorization.";

}  // namespace

std::optional<PluginTokenResponse> decode_plugin_token_response(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto access = value.find("access_token");
  if (access == value.end() || !access->is_string()) return std::nullopt;
  PluginTokenResponse response{.access_token = access->get<std::string>()};
  if (!read_optional_member(value, "expires_in", response.expires_in) ||
      !read_optional_member(value, "refresh_token", response.refresh_token) ||
      !read_optional_member(value, "scope", response.scope)) {
    return std::nullopt;
  }
  return response;
}

std::expected<std::string, std::string> encode_plugin_oauth_credential(const PluginOAuthCredential& credential) {
  try {
    return support::write_record<nlohmann::ordered_json>(credential).dump();
  } catch (const json::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return std::unexpected(std::string(credential_unencodable));
  }
}

std::expected<PluginTokenResponse, std::string> exchange_plugin_oauth_code(
    http_client::HttpClient& client, const PluginOAuthMetadata& metadata, const std::string& client_id,
    const std::optional<std::string>& client_secret, const std::string& code, const std::string& code_verifier,
    const std::string& redirect_uri) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"client_id", client_id},         {"code", code},
      {"code_verifier", code_verifier}, {"grant_type", "authorization_code"},
      {"redirect_uri", redirect_uri},   {"resource", metadata.resource}};
  if (client_secret) fields.emplace_back("client_secret", *client_secret);
  auto reply = client.post(metadata.token_endpoint,
                           {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
                           support::form_body(fields));
  if (!reply) return std::unexpected(request_failure_text(reply.error(), exchange_unreachable));
  if (reply->status < 200 || reply->status > 299) return std::unexpected(std::string(exchange_rejected));
  auto text = read_limited_response_text(*reply);
  if (!text) return std::unexpected(std::move(text.error()));
  auto decoded = decode_plugin_token_response(*text);
  if (!decoded) return std::unexpected(std::string(exchange_invalid));
  return std::move(*decoded);
}

std::uint64_t plugin_token_expiry(std::int64_t now, const std::optional<std::uint64_t>& expires_in) {
  const std::uint64_t lifetime =
      expires_in ? std::clamp<std::uint64_t>(*expires_in, 60, 31'536'000) : std::uint64_t{3600};
  const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return start > max - lifetime ? max : start + lifetime;
}

}  // namespace brindlemoor::connectors
