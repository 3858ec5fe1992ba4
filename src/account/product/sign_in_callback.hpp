#pragma once
// The browser's redirect back from the account service, caught on the
// sign-in attempt's own loopback listener: the first request decides, and
// the browser is answered with a small page that says what happened.

#include "platform/net/loopback_listener.hpp"
#include "records/product_auth_error.hpp"

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace brindlemoor::account {

struct SignInCallback {
  std::string code;
  std::string redirect_uri;  // "http://127.0.0.1:<listener port>"
};

inline constexpr std::string_view callback_received = "Your browser sign-in has been received.";
inline constexpr std::string_view callback_unverified = "Brindlemoor could not verify this sign-in.";
inline constexpr std::string_view callback_cancelled = "Sign-in was cancelled.";

// Waits up to `wait`, or until `cancel` is requested. Only the path "/" with
// the expected `state` (compared in constant time) and a code is accepted.
std::expected<SignInCallback, ProductAuthError> await_sign_in_callback(
    const platform::LoopbackListener& listener, std::string_view expected_state, std::stop_token cancel,
    std::chrono::seconds wait = std::chrono::seconds(300));

// The whole HTTP answer: status 200 (success) or 400, the page's five
// headers in their order, and the page with `detail` escaped.
std::string callback_page_response(std::string_view detail, bool success);

}  // namespace brindlemoor::account
