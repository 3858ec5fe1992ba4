#pragma once
// The account service's OpenID Connect endpoints as its discovery document
// names them, the token endpoint's replies, the refresh of stored tokens and
// the account's identity from the userinfo endpoint.

#include "account/product/product_auth_service.hpp"
#include "account/product/product_tokens.hpp"
#include "http_client/http_client.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {

struct OidcConfiguration {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> userinfo_endpoint;
};

struct TokenResponse {
  std::string access_token;
  std::int64_t expires_in = 0;
  std::optional<std::string> id_token;
  std::optional<std::string> refresh_token;
};

struct AccountUser {
  std::string email;
  std::string name;
};

// Fetched anew on every call: `NotConfigured` without an issuer,
// `InvalidResponse` for a refused, oversized or malformed document.
TokenResult<OidcConfiguration> discover_oidc_configuration(const ProductAuthService& service);

TokenResult<TokenResponse> decode_token_response(const http_client::HttpResponse& response);

bool is_invalid_grant(const nlohmann::json& value);

// now + max(expires_in − 30, 30): a token is renewed a little before the
// service would refuse it.
std::int64_t product_token_expiry(std::int64_t now, std::int64_t expires_in);

// Stores and answers the renewed tokens. "invalid_grant" deletes the stored
// ones and answers `SessionExpired`; 429 and 5xx are `Network`. The caller
// holds the product account lock.
TokenResult<StoredTokens> refresh_product_tokens(const ProductAuthService& service, const StoredTokens& current);

// The stored tokens, renewed first when they expire within 120 seconds;
// none when nobody is signed in. The caller holds the product account lock.
TokenResult<std::optional<StoredTokens>> get_product_access_token(const ProductAuthService& service);

// The account the access token belongs to, from the userinfo endpoint
// (`email`, and `name` or else the user name or the e-mail address).
TokenResult<AccountUser> fetch_account_user(const ProductAuthService& service, const std::string& access_token);

}  // namespace brindlemoor::account
