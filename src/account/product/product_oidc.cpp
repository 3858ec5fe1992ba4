#include "account/product/product_oidc.hpp"

#include "account/product/product_http.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/json/json_text.hpp"
#include "support/random/random_text.hpp"

#include <limits>

namespace brindlemoor::account {
namespace {

std::unexpected<ProductAuthError> oidc_fails(ProductAuthError kind) { return std::unexpected(kind); }

// A member that must be text when present; `ok` turns false for another type.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool& ok) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::optional<nlohmann::json> reply_object(const std::string& body) {
  auto document = support::parse_json_document(body, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return std::nullopt;
  return std::move(document->value);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

TokenResult<OidcConfiguration> discover_oidc_configuration(const ProductAuthService& service) {
  if (!service.config.issuer) return oidc_fails(ProductAuthError::NotConfigured);
  auto base = issuer_base_url(*service.config.issuer);
  if (!base) return std::unexpected(base.error());
  const auto address = resolve_url_reference(*base, ".well-known/openid-configuration");
  if (!address) return oidc_fails(ProductAuthError::InvalidResponse);
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  auto response = client->get(platform::serialize_web_url(*address));
  if (!response) return oidc_fails(ProductAuthError::Network);
  if (!is_success(response->status) || response->body_over_limit) return oidc_fails(ProductAuthError::InvalidResponse);
  const auto object = reply_object(response->body);
  if (!object) return oidc_fails(ProductAuthError::InvalidResponse);
  bool ok = true;
  auto authorization = optional_text(*object, "authorization_endpoint", ok);
  auto token = optional_text(*object, "token_endpoint", ok);
  auto revocation = optional_text(*object, "revocation_endpoint", ok);
  auto userinfo = optional_text(*object, "userinfo_endpoint", ok);
  if (!ok || !authorization || !token) return oidc_fails(ProductAuthError::InvalidResponse);
  for (const auto* endpoint : {&authorization, &token, &revocation, &userinfo}) {
    if (*endpoint && !parse_https_url(**endpoint, false)) return oidc_fails(ProductAuthError::InvalidResponse);
  }
  return OidcConfiguration{.authorization_endpoint = std::move(*authorization),
                           .token_endpoint = std::move(*token),
                           .revocation_endpoint = std::move(revocation),
                           .userinfo_endpoint = std::move(userinfo)};
}

TokenResult<TokenResponse> decode_token_response(const http_client::HttpResponse& response) {
  if (!is_success(response.status) || response.body_over_limit) return oidc_fails(ProductAuthError::InvalidResponse);
  const auto object = reply_object(response.body);
  if (!object) return oidc_fails(ProductAuthError::InvalidResponse);
  bool ok = true;
  auto access_token = optional_text(*object, "access_token", ok);
  auto id_token = optional_text(*object, "id_token", ok);
  auto refresh_token = optional_text(*object, "refresh_token", ok);
  const auto expires_in = object->find("expires_in");
  if (!ok || !access_token || expires_in == object->end() || !expires_in->is_number_integer() ||
      (expires_in->is_number_unsigned() &&
       expires_in->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return oidc_fails(ProductAuthError::InvalidResponse);
  }
  return TokenResponse{.access_token = std::move(*access_token),
                       .expires_in = expires_in->get<std::int64_t>(),
                       .id_token = std::move(id_token),
                       .refresh_token = std::move(refresh_token)};
}

bool is_invalid_grant(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  const auto error = value.find("error");
  return error != value.end() && error->is_string() && error->get_ref<const std::string&>() == "invalid_grant";
}

std::int64_t product_token_expiry(std::int64_t now, std::int64_t expires_in) {
  const std::int64_t lifetime = expires_in < std::numeric_limits<std::int64_t>::min() + 30
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : expires_in - 30;
  return now + std::max<std::int64_t>(lifetime, 30);
}

TokenResult<StoredTokens> refresh_product_tokens(const ProductAuthService& service, const StoredTokens& current) {
  auto oidc = discover_oidc_configuration(service);
  if (!oidc) return std::unexpected(oidc.error());
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  const std::string form = support::form_body({{"client_id", service.config.client_id},
                                               {"grant_type", "refresh_token"},
                                               {"refresh_token", current.refresh_token}});
  auto response = client->post(oidc->token_endpoint, {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
  if (!response) return oidc_fails(ProductAuthError::Network);
  if (response->status == 429 || (response->status >= 500 && response->status <= 599)) {
    return oidc_fails(ProductAuthError::Network);
  }
  if (!is_success(response->status)) {
    if (response->body_over_limit) return oidc_fails(ProductAuthError::TokenExchange);
    if (response->status == 400) {
      auto document = support::parse_json_document(response->body, support::DuplicateKeys::keep_last);
      if (document && is_invalid_grant(document->value)) {
        auto deleted = delete_product_tokens(*service.vault);
        if (!deleted) return std::unexpected(deleted.error());
        return oidc_fails(ProductAuthError::SessionExpired);
      }
    }
    return oidc_fails(ProductAuthError::TokenExchange);
  }
  auto reply = decode_token_response(*response);
  if (!reply) {
    return oidc_fails(reply.error() == ProductAuthError::InvalidResponse ? ProductAuthError::TokenExchange
                                                                         : reply.error());
  }
  StoredTokens renewed{.access_token = std::move(reply->access_token),
                       .refresh_token = reply->refresh_token ? std::move(*reply->refresh_token) : current.refresh_token,
                       .id_token = reply->id_token ? std::move(reply->id_token) : current.id_token,
                       .expires_at = product_token_expiry(support::unix_time_now_secs(), reply->expires_in)};
  if (auto stored = store_product_tokens(*service.vault, renewed); !stored) return std::unexpected(stored.error());
  return renewed;
}

TokenResult<std::optional<StoredTokens>> get_product_access_token(const ProductAuthService& service) {
  auto stored = load_product_tokens(*service.vault);
  if (!stored || !*stored) return stored;
  if ((*stored)->expires_at > support::unix_time_now_secs() + 120) return stored;
  auto renewed = refresh_product_tokens(service, **stored);
  if (!renewed) return std::unexpected(renewed.error());
  return std::optional<StoredTokens>(std::move(*renewed));
}

TokenResult<AccountUser> fetch_account_user(const ProductAuthService& service, const std::string& access_token) {
  auto oidc = discover_oidc_configuration(service);
  if (!oidc) return std::unexpected(oidc.error());
  if (!oidc->userinfo_endpoint) return oidc_fails(ProductAuthError::InvalidResponse);
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  auto response = client->get(*oidc->userinfo_endpoint, {{"Authorization", "Bearer " + access_token}});
  if (!response) return oidc_fails(ProductAuthError::Network);
  if (!is_success(response->status) || response->body_over_limit) return oidc_fails(ProductAuthError::InvalidResponse);
  const auto object = reply_object(response->body);
  if (!object) return oidc_fails(ProductAuthError::InvalidResponse);
  bool ok = true;
  auto email = optional_text(*object, "email", ok);
  auto name = optional_text(*object, "name", ok);
  auto user_name = optional_text(*object, "preferred_username", ok);
  if (!ok || !email) return oidc_fails(ProductAuthError::InvalidResponse);
  std::string shown = name ? std::move(*name) : user_name ? std::move(*user_name) : *email;
  return AccountUser{.email = std::move(*email), .name = std::move(shown)};
}

}  // namespace brindlemoor::account
