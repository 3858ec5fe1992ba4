#include "connectors/google/google_tokens.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/google/token_reply_members.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view gmail_exchange_unsent = "Google did not complete the Gmail token exchange.";
constexpr std::string_view gmail_exchange_rejected = "Google rejected the Gmail authorization code.";
constexpr std::string_view gmail_exchange_invalid = "Google returned an invalid Gmail token response.";
constexpr std::string_view gmail_refresh_unsent = "Google could not refresh the Gmail authorization.";
constexpr std::string_view gmail_refresh_rejected = "The Gmail authorization expired. Reconnect Gmail.";
constexpr std::string_view gmail_refresh_invalid = "Google returned an invalid Gmail refresh response.";
constexpr std::string_view gmail_invalid_access_token = "Google returned an invalid Gmail access token.";
constexpr std::size_t gmail_access_token_limit = 4096;

const http_client::HttpHeaders gmail_form_headers{{"Accept", "application/json"},
                                                  {"Content-Type", "application/x-www-form-urlencoded"}};

template <class Response>
std::optional<Response> decode_google_token(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto access = value.find("access_token");
  if (access == value.end() || !access->is_string()) return std::nullopt;
  Response response;
  response.access_token = access->get<std::string>();
  if (!read_optional_member(value, "expires_in", response.expires_in) ||
      !read_optional_member(value, "refresh_token", response.refresh_token)) {
    return std::nullopt;
  }
  return response;
}

}  // namespace

std::optional<GmailTokenResponse> decode_gmail_token_response(std::string_view body) {
  const auto document = support::parse_json_document(body, support::DuplicateKeys::refuse);
  if (!document) return std::nullopt;
  return decode_google_token<GmailTokenResponse>(document->value);
}

std::optional<YouTubeTokenResponse> decode_youtube_token_response(const json& value) {
  auto response = decode_google_token<YouTubeTokenResponse>(value);
  if (response && !read_optional_member(value, "scope", response->scope)) return std::nullopt;
  return response;
}

std::expected<GmailTokenResponse, std::string> exchange_gmail_authorization_code(
    http_client::HttpClient& client, const GoogleClient& google_client, const GoogleAuthorization& authorization) {
  auto reply = client.post(google_token_address(), gmail_form_headers,
                           google_code_exchange_body(google_client, authorization.code, authorization.code_verifier,
                                                     authorization.redirect_uri));
  if (!reply) return std::unexpected(std::string(gmail_exchange_unsent));
  if (reply->status >= 400) return std::unexpected(std::string(gmail_exchange_rejected));
  auto decoded = decode_gmail_token_response(reply->body);
  if (!decoded) return std::unexpected(std::string(gmail_exchange_invalid));
  return std::move(*decoded);
}

std::chrono::steady_clock::time_point gmail_token_expiry(std::chrono::steady_clock::time_point now,
                                                         const std::optional<std::uint64_t>& expires_in) {
  const std::uint64_t lifetime = expires_in ? std::clamp<std::uint64_t>(*expires_in, 60, 86'400) : 3'600;
  return now + std::chrono::seconds(lifetime) - std::chrono::seconds(30);
}

std::expected<GmailAccessToken, std::string> refresh_gmail_access_token(http_client::HttpClient& client,
                                                                        const GmailCredential& credential) {
  std::vector<std::pair<std::string, std::string>> fields{{"client_id", credential.client_id},
                                                          {"refresh_token", credential.refresh_token},
                                                          {"grant_type", "refresh_token"}};
  if (credential.client_secret) fields.emplace_back("client_secret", *credential.client_secret);
  auto reply = client.post(google_token_address(), gmail_form_headers, support::form_body(fields));
  if (!reply) return std::unexpected(std::string(gmail_refresh_unsent));
  if (reply->status >= 400) return std::unexpected(std::string(gmail_refresh_rejected));
  auto decoded = decode_gmail_token_response(reply->body);
  if (!decoded) return std::unexpected(std::string(gmail_refresh_invalid));
  if (!is_valid_oauth_text(decoded->access_token, gmail_access_token_limit)) {
    return std::unexpected(std::string(gmail_invalid_access_token));
  }
  return GmailAccessToken{std::move(decoded->access_token),
                          gmail_token_expiry(std::chrono::steady_clock::now(), decoded->expires_in)};
}

}  // namespace brindlemoor::connectors
