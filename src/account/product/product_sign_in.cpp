#include "account/product/product_sign_in.hpp"

#include "account/product/product_http.hpp"
#include "account/product/product_oidc.hpp"
#include "account/product/sign_in_callback.hpp"
#include "core/integration_errors.hpp"
#include "platform/net/loopback_listener.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"

#include <utility>
#include <vector>

namespace brindlemoor::account {
namespace {

ipc::CommandError sign_in_error(ProductAuthError kind) {
  return {std::string(product_auth_error_code(kind)), std::string(product_auth_error_message(kind))};
}

// The authorisation endpoint with the attempt's pairs after any query it has.
std::string authorization_url(platform::WebUrl endpoint, const ProductAuthService& service,
                              const std::string& redirect_uri, const std::string& state, const std::string& challenge,
                              bool register_account) {
  std::vector<std::pair<std::string, std::string>> pairs{{"client_id", service.config.client_id},
                                                         {"redirect_uri", redirect_uri},
                                                         {"response_type", "code"},
                                                         {"scope", "openid profile email offline_access"},
                                                         {"state", state},
                                                         {"code_challenge", challenge},
                                                         {"code_challenge_method", "S256"}};
  if (register_account) pairs.emplace_back("prompt", "create");
  const std::string added = support::form_body(pairs);
  endpoint.query = endpoint.query && !endpoint.query->empty() ? *endpoint.query + "&" + added : added;
  return platform::serialize_web_url(endpoint);
}

std::expected<AccountStatus, ProductAuthError> attempt_sign_in(const ProductAuthService& service,
                                                               const std::stop_token& cancel, bool register_account) {
  if (!is_product_sign_in_configured(service.config)) return unknown_account_status();
  auto oidc = discover_oidc_configuration(service);
  if (!oidc) return std::unexpected(oidc.error());
  const std::string verifier = support::random_base64url(48);
  const std::string challenge = support::pkce_s256_challenge(verifier);
  const std::string state = support::random_base64url(32);
  // Closed when the attempt ends, whichever way.
  auto listener = platform::bind_loopback_listener();
  if (!listener) return std::unexpected(ProductAuthError::Network);
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port);
  auto endpoint = parse_https_url(oidc->authorization_endpoint, false);
  if (!endpoint) return std::unexpected(endpoint.error());
  const std::string address =
      authorization_url(std::move(*endpoint), service, redirect_uri, state, challenge, register_account);

  if (cancel.stop_requested()) return std::unexpected(ProductAuthError::Cancelled);
  if (auto opened = (*service.open_url)(address); !opened) return std::unexpected(opened.error());
  auto callback = await_sign_in_callback(*listener, state, cancel);
  if (!callback) return std::unexpected(callback.error());

  if (cancel.stop_requested()) return std::unexpected(ProductAuthError::Cancelled);
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  auto response = client->post(oidc->token_endpoint, {{"Content-Type", "application/x-www-form-urlencoded"}},
                               support::form_body({{"client_id", service.config.client_id},
                                                   {"code", callback->code},
                                                   {"code_verifier", verifier},
                                                   {"grant_type", "authorization_code"},
                                                   {"redirect_uri", callback->redirect_uri}}));
  if (!response) return std::unexpected(ProductAuthError::Network);
  auto reply = decode_token_response(*response);
  if (!reply) {
    return std::unexpected(reply.error() == ProductAuthError::InvalidResponse ? ProductAuthError::TokenExchange
                                                                              : reply.error());
  }
  if (!reply->refresh_token) return std::unexpected(ProductAuthError::TokenExchange);
  const StoredTokens tokens{.access_token = std::move(reply->access_token),
                            .refresh_token = std::move(*reply->refresh_token),
                            .id_token = std::move(reply->id_token),
                            .expires_at = product_token_expiry(support::unix_time_now_secs(), reply->expires_in)};
  if (cancel.stop_requested()) return std::unexpected(ProductAuthError::Cancelled);

  auto lock = acquire_product_auth_mutex(service);
  if (!lock) return std::unexpected(lock.error());
  if (auto stored = store_product_tokens(*service.vault, tokens); !stored) return std::unexpected(stored.error());
  return signed_in_status(service, tokens);
}

}  // namespace

void cancel_product_sign_in(SignInSession& session) {
  std::lock_guard lock(session.mutex);
  if (session.in_progress) session.cancel.request_stop();
}

SignInOutcome run_product_sign_in(const ProductAuthService& service, SignInSession& session, bool register_account) {
  std::stop_token cancel;
  {
    std::unique_lock lock(session.mutex);
    if (session.in_progress) {
      ++session.waiting;
      session.finished.wait(lock, [&] { return !session.in_progress; });
      --session.waiting;
      if (!session.last_outcome) return std::unexpected(core::integration_operation_failed());
      return *session.last_outcome;
    }
    session.in_progress = true;
    session.cancel = std::stop_source();
    cancel = session.cancel.get_token();
  }
  auto attempt = attempt_sign_in(service, cancel, register_account);
  SignInOutcome outcome =
      attempt ? SignInOutcome(std::move(*attempt)) : SignInOutcome(std::unexpected(sign_in_error(attempt.error())));
  {
    std::lock_guard lock(session.mutex);
    session.in_progress = false;
    session.last_outcome = outcome;
  }
  session.finished.notify_all();
  return outcome;
}

}  // namespace brindlemoor::account
