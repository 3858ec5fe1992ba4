#pragma once
// Signing a user in to Google for a built-in connector: the OAuth client,
// PKCE and a state, the consent page opened in the browser, and the one
// redirect to a loopback listener. Gmail and YouTube share the flow and
// differ only in what a `GoogleSignInProfile` holds: their sentences, the
// consent page's query, how strictly the redirect is read and the page the
// browser is shown.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/google/loopback_callback.hpp"
#include "platform/net/loopback_listener.hpp"

namespace brindlemoor::connectors {

struct GoogleClient {
  std::string id;
  std::optional<std::string> secret;
};

enum class GoogleClientFailure {
  no_client_id,    // nothing usable was typed, compiled in or stored
  invalid_secret,  // the chosen secret fails the OAuth text check
};

// The typed identifier trimmed, else the compiled-in default when it
// checks, else the stored one; the typed secret as typed when not blank,
// else the stored one, else none.
std::expected<GoogleClient, GoogleClientFailure> choose_google_client(
    std::string_view requested_id, const std::optional<std::string>& requested_secret,
    std::string_view compiled_default, const std::optional<GoogleClient>& stored);

// What one consent request carries.
struct AuthorizationValues {
  std::string client_id;
  std::string redirect_uri;
  std::string scope;  // the scopes joined by single spaces
  std::string code_challenge;
  std::string state;
};

using AuthorizationQuery = std::vector<std::pair<std::string, std::string>>;

// Gmail's consent query: offline access, earlier grants included, and the
// Gmail MCP endpoint named as the token's audience (`resource`).
AuthorizationQuery gmail_authorization_query(const AuthorizationValues& values, std::string_view resource);
// YouTube's: offline access for exactly the listed scopes, no audience.
AuthorizationQuery youtube_authorization_query(const AuthorizationValues& values);

struct CallbackPage {
  CallbackHeaders headers;
  std::string body;
};

// The sentences of one connector's sign-in.
struct GoogleSignInTexts {
  std::string_view listener_failed;
  std::string_view authorization_url_failed;
  std::string_view browser_failed;
  std::string_view timed_out;
  std::string_view receive_failed;
  std::string_view invalid_callback;  // the redirect's target is not a URL
  std::string_view rejected;
  std::string_view address_invalid;  // the listener has no IP address
  std::string_view redirect_mismatch;
};

struct GoogleSignInProfile {
  GoogleSignInTexts texts;
  std::function<AuthorizationQuery(const AuthorizationValues&)> query;
  bool callback_path_must_be_root = false;
  std::size_t code_limit = 4096;
  CallbackPage accepted_page;  // answered with 200
  CallbackPage rejected_page;  // answered with 400
};

// Gmail's sentences and pages; its consent query names `gmail_mcp_endpoint()`.
GoogleSignInProfile gmail_sign_in_profile();

// What the redirect gave, with what the code exchange needs beside it.
struct GoogleAuthorization {
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
};

// The browser sign-in: listener, PKCE and state, the consent page opened
// through the desktop opener, and the first request on the listener, which
// decides. Blocks up to `wait`; the listener is closed on return.
std::expected<GoogleAuthorization, std::string> authorize_google_in_browser(
    const GoogleSignInProfile& profile, const GoogleClient& client, const std::vector<std::string>& scopes,
    std::chrono::seconds wait = std::chrono::seconds{300});

struct GoogleCallback {
  std::string code;
  std::string redirect_uri;  // rebuilt from the listener's local address
};

// The redirect wait alone: the first request decides; its first `state`
// must equal `expected_state` (compared in constant time) and its first
// `code` must pass the OAuth text check.
std::expected<GoogleCallback, std::string> wait_for_google_callback(const platform::LoopbackListener& listener,
                                                                    std::string_view expected_state,
                                                                    const GoogleSignInProfile& profile,
                                                                    std::chrono::steady_clock::duration wait);

// The code exchange's form body: client, code, verifier, grant type,
// redirect and, last, the secret when there is one.
std::string google_code_exchange_body(const GoogleClient& client, std::string_view code, std::string_view verifier,
                                      std::string_view redirect_uri);

}  // namespace brindlemoor::connectors
