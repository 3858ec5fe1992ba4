#include "account/product/account_status.hpp"

#include "account/product/product_http.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::account {
namespace {

AccountStatus configured_status(bool authenticated, std::optional<ProductAuthError> kind) {
  return AccountStatus{.authenticated = authenticated,
                       .configured = true,
                       .message = kind ? std::optional<std::string>(product_auth_status_message(*kind)) : std::nullopt,
                       .user = std::nullopt};
}

// A service that could not be reached or answered badly leaves the session
// as it was; every other failure means it is not usable.
AccountStatus status_after_failure(ProductAuthError kind) {
  const bool kept = kind == ProductAuthError::Network || kind == ProductAuthError::InvalidResponse ||
                    kind == ProductAuthError::TokenExchange;
  return configured_status(kept, kind);
}

}  // namespace

const support::RecordReader<AccountUser>& record_reader(support::Tag<AccountUser>) {
  static const support::RecordReader<AccountUser> reader(
      "AccountUser", support::UnknownKeys::ignore,
      {support::field("email", &AccountUser::email), support::field("name", &AccountUser::name)});
  return reader;
}

const support::RecordReader<AccountStatus>& record_reader(support::Tag<AccountStatus>) {
  using R = AccountStatus;
  using support::field;
  static const support::RecordReader<R> reader(
      "AccountStatus", support::UnknownKeys::ignore,
      {field("authenticated", &R::authenticated), field("configured", &R::configured), field("message", &R::message),
       field("user", &R::user)});
  return reader;
}

nlohmann::ordered_json serialize_account_status(const AccountStatus& status) {
  return support::write_record<nlohmann::ordered_json>(status);
}

AccountStatus unknown_account_status() {
  return AccountStatus{.authenticated = false,
                       .configured = false,
                       .message = std::string(product_auth_status_message(ProductAuthError::NotConfigured)),
                       .user = std::nullopt};
}

AccountStatus signed_in_status(const ProductAuthService& service, const StoredTokens& tokens) {
  auto user = fetch_account_user(service, tokens.access_token);
  if (!user) return status_after_failure(user.error());
  AccountStatus status = configured_status(true, std::nullopt);
  status.user = std::move(*user);
  return status;
}

AccountStatus read_account_status(const ProductAuthService& service) {
  if (!is_product_sign_in_configured(service.config)) return unknown_account_status();
  auto lock = acquire_product_auth_mutex(service);
  if (!lock) return configured_status(false, lock.error());
  auto stored = load_product_tokens(*service.vault);
  if (!stored) return configured_status(false, stored.error());
  if (!*stored) return configured_status(false, std::nullopt);
  StoredTokens tokens = std::move(**stored);
  if (tokens.expires_at <= support::unix_time_now_secs() + 120) {
    auto renewed = refresh_product_tokens(service, tokens);
    if (!renewed) return status_after_failure(renewed.error());
    tokens = std::move(*renewed);
  }
  return signed_in_status(service, tokens);
}

AccountStatus run_product_sign_out(const ProductAuthService& service) {
  if (auto lock = acquire_product_auth_mutex(service)) {
    auto stored = load_product_tokens(*service.vault);
    if (stored && *stored) {
      // Revocation is a courtesy to the service: whatever it answers, the
      // tokens are deleted below.
      auto oidc = discover_oidc_configuration(service);
      if (oidc && oidc->revocation_endpoint) {
        if (auto client = build_product_http_client()) {
          const auto& refresh_token = (*stored)->refresh_token;
          (void)client->post(*oidc->revocation_endpoint, {{"Content-Type", "application/x-www-form-urlencoded"}},
                             support::form_body({{"client_id", service.config.client_id},
                                                 {"refresh_token", refresh_token},
                                                 {"token", refresh_token}}));
        }
      }
    }
    (void)delete_product_tokens(*service.vault);
  }
  return read_account_status(service);
}

}  // namespace brindlemoor::account
