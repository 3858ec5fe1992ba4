#pragma once
// How account sign-in fails. Every kind has a fixed code and sentence; the
// credential store reports all of its failures as `SecureStorage`.

#include <array>
#include <cstddef>
#include <string_view>

namespace brindlemoor::account {

enum class ProductAuthError {
  NotConfigured,
  Network,
  InvalidResponse,
  TokenExchange,
  SecureStorage,
  SessionExpired,
  Cancelled,
  Timeout,
  InvalidCallback,
  BrowserOpen,
};

struct ProductAuthErrorText {
  ProductAuthError kind;
  std::string_view code;
  std::string_view message;         // the command error's sentence, and the kind's display text
  std::string_view status_message;  // the sentence an account status carries
};

// In the order of the enumeration.
inline constexpr std::array<ProductAuthErrorText, 10> product_auth_error_texts{{
    {ProductAuthError::NotConfigured, "AUTH_NOT_CONFIGURED",
     "Connect the Brindlemoor account service settings to enable sign-in.",
     "Connect the Brindlemoor account service settings to enable sign-in."},
    {ProductAuthError::Network, "AUTH_NETWORK", "Brindlemoor could not reach the account service.",
     "Brindlemoor could not reach the account service."},
    {ProductAuthError::InvalidResponse, "AUTH_INVALID_RESPONSE",
     "Brindlemoor returned an invalid authentication response.",
     "Brindlemoor returned an invalid authentication response."},
    // The only kind whose two sentences differ: the status one ends after the code.
    {ProductAuthError::TokenExchange, "AUTH_TOKEN_EXCHANGE",
     "Sign-in could not complete the token exchange. Please contact support with code AUTH_TOKEN_EXCHANGE if it "
     "persists.",
     "Sign-in could not complete the token exchange. Please contact support with code AUTH_TOKEN_EXCHANGE."},
    {ProductAuthError::SecureStorage, "AUTH_SECURE_STORAGE", "Brindlemoor could not access secure credential storage.",
     "Brindlemoor could not access secure credential storage."},
    {ProductAuthError::SessionExpired, "AUTH_SESSION_EXPIRED", "Your Brindlemoor session expired. Sign in again.",
     "Your Brindlemoor session expired. Sign in again."},
    {ProductAuthError::Cancelled, "AUTH_CANCELLED", "Sign-in was cancelled.", "Sign-in was cancelled."},
    {ProductAuthError::Timeout, "AUTH_TIMEOUT", "Sign-in timed out. Please try again.",
     "Sign-in timed out. Please try again."},
    {ProductAuthError::InvalidCallback, "AUTH_INVALID_CALLBACK", "The sign-in response could not be verified.",
     "The sign-in response could not be verified."},
    {ProductAuthError::BrowserOpen, "AUTH_BROWSER_OPEN", "Brindlemoor could not open the sign-in page.",
     "Brindlemoor could not open the sign-in page."},
}};

constexpr const ProductAuthErrorText& product_auth_error_text(ProductAuthError kind) {
  return product_auth_error_texts[static_cast<std::size_t>(kind)];
}

constexpr std::string_view product_auth_error_code(ProductAuthError kind) { return product_auth_error_text(kind).code; }

constexpr std::string_view product_auth_error_message(ProductAuthError kind) {
  return product_auth_error_text(kind).message;
}

constexpr std::string_view product_auth_status_message(ProductAuthError kind) {
  return product_auth_error_text(kind).status_message;
}

namespace detail {
constexpr bool texts_follow_enumeration() {
  for (std::size_t i = 0; i < product_auth_error_texts.size(); ++i) {
    if (static_cast<std::size_t>(product_auth_error_texts[i].kind) != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::texts_follow_enumeration());

}  // namespace brindlemoor::account
