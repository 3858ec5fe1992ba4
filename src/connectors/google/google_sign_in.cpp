#include "connectors/google/google_sign_in.hpp"

#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/remote_plugins/plugin_oauth_url.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "platform/http_server/access_control.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::size_t google_client_limit = 512;

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view text) { return Failure(std::string(text)); }

// An absolute http(s) address with a host: what a consent page can be
// opened at.
bool is_openable_address(std::string_view url) {
  for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (url.starts_with(scheme)) {
      const std::string_view rest = url.substr(scheme.size());
      return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
    }
  }
  return false;
}

std::string join_scopes(const std::vector<std::string>& scopes) {
  std::string joined;
  for (const auto& scope : scopes) {
    if (!joined.empty()) joined += ' ';
    joined += scope;
  }
  return joined;
}

// The first pair of that name, or none.
const std::string* first_pair(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace

std::expected<GoogleClient, GoogleClientFailure> choose_google_client(
    std::string_view requested_id, const std::optional<std::string>& requested_secret,
    std::string_view compiled_default, const std::optional<GoogleClient>& stored) {
  std::optional<std::string> id;
  if (const auto trimmed = support::trim_white_space(requested_id); !trimmed.empty()) {
    id = std::string(trimmed);
  } else if (is_valid_oauth_text(compiled_default, google_client_limit)) {
    id = std::string(compiled_default);
  } else if (stored) {
    id = stored->id;
  }
  if (!id || !is_valid_oauth_text(*id, google_client_limit)) return std::unexpected(GoogleClientFailure::no_client_id);
  std::optional<std::string> secret;
  if (requested_secret && !support::trim_white_space(*requested_secret).empty()) {
    secret = requested_secret;
  } else if (stored) {
    secret = stored->secret;
  }
  if (secret && !is_valid_oauth_text(*secret, google_client_limit)) {
    return std::unexpected(GoogleClientFailure::invalid_secret);
  }
  return GoogleClient{std::move(*id), std::move(secret)};
}

AuthorizationQuery gmail_authorization_query(const AuthorizationValues& values, std::string_view resource) {
  return {{"access_type", "offline"},
          {"client_id", values.client_id},
          {"code_challenge", values.code_challenge},
          {"code_challenge_method", "S256"},
          {"include_granted_scopes", "true"},
          {"prompt", "consent"},
          {"redirect_uri", values.redirect_uri},
          {"resource", std::string(resource)},
          {"response_type", "code"},
          {"scope", values.scope},
          {"state", values.state}};
}

AuthorizationQuery youtube_authorization_query(const AuthorizationValues& values) {
  return {{"client_id", values.client_id},     {"redirect_uri", values.redirect_uri},
          {"response_type", "code"},           {"scope", values.scope},
          {"access_type", "offline"},          {"prompt", "consent"},
          {"include_granted_scopes", "false"}, {"code_challenge", values.code_challenge},
          {"code_challenge_method", "S256"},   {"state", values.state}};
}

GoogleSignInProfile gmail_sign_in_profile() {
  const CallbackHeaders html{{"Content-Type", "text/html; charset=utf-8"}};
  return {
      .texts = {.listener_failed = "Brindlemoor could not open the local Gmail OAuth callback.",
                .authorization_url_failed = "Brindlemoor could not create the Gmail authorization URL.",
                .browser_failed = "Brindlemoor could not open the Google authorization page.",
                .timed_out = "Gmail authorization timed out. Try connecting again.",
                .receive_failed = "The Gmail OAuth callback could not be read.",
                .invalid_callback = "Google returned an invalid Gmail callback.",
                .rejected = "The Gmail OAuth callback was rejected.",
                .address_invalid = "The Gmail callback address is invalid.",
                .redirect_mismatch = "The Gmail OAuth redirect did not match."},
      .query =
          [](const AuthorizationValues& values) { return gmail_authorization_query(values, gmail_mcp_endpoint()); },
      .callback_path_must_be_root = false,
      .code_limit = 4096,
      .accepted_page = {html,
                        "<!doctype html><title>Gmail connected</title><p>Gmail is connected to Brindlemoor. You can "
                        "close this tab.</p>"},
      .rejected_page = {html,
                        "<!doctype html><title>Gmail connection failed</title><p>The Gmail authorization could not "
                        "be verified. Return to Brindlemoor and try again.</p>"},
  };
}

std::expected<GoogleCallback, std::string> wait_for_google_callback(const platform::LoopbackListener& listener,
                                                                    std::string_view expected_state,
                                                                    const GoogleSignInProfile& profile,
                                                                    std::chrono::steady_clock::duration wait) {
  const auto& texts = profile.texts;
  std::expected<std::string, std::string> decided = fail(texts.receive_failed);
  const CallbackDecider decide = [&](std::string_view target) -> CallbackDecision {
    // Not a URL: nothing is answered.
    if (target.empty()) {
      decided = fail(texts.invalid_callback);
      return std::nullopt;
    }
    const auto pairs = callback_query_pairs(target);
    const std::string* state = first_pair(pairs, "state");
    const std::string* code = first_pair(pairs, "code");
    const bool state_matches = platform::tokens_equal(state != nullptr ? *state : std::string_view(), expected_state);
    const bool accepted = state_matches && code != nullptr && is_valid_oauth_text(*code, profile.code_limit) &&
                          (!profile.callback_path_must_be_root || callback_path(target) == "/");
    decided = accepted ? std::expected<std::string, std::string>(*code) : fail(texts.rejected);
    const CallbackPage& page = accepted ? profile.accepted_page : profile.rejected_page;
    return callback_answer(accepted ? 200 : 400, page.headers, page.body);
  };
  const auto served = serve_first_callback(listener, std::chrono::steady_clock::now() + wait, {}, decide);
  if (!served) return fail(served.error() == CallbackWaitFailure::timed_out ? texts.timed_out : texts.receive_failed);
  if (!decided) return Failure(std::move(decided.error()));
  auto redirect_uri = listener_redirect_uri(listener);
  if (!redirect_uri) return fail(texts.address_invalid);
  return GoogleCallback{std::move(*decided), std::move(*redirect_uri)};
}

std::expected<GoogleAuthorization, std::string> authorize_google_in_browser(const GoogleSignInProfile& profile,
                                                                            const GoogleClient& client,
                                                                            const std::vector<std::string>& scopes,
                                                                            std::chrono::seconds wait) {
  const auto& texts = profile.texts;
  auto listener = platform::bind_loopback_listener();
  if (!listener) return fail(texts.listener_failed);
  const std::string redirect_uri = loopback_redirect_uri(listener->port);
  std::string verifier = support::random_base64url(48);
  const AuthorizationValues values{.client_id = client.id,
                                   .redirect_uri = redirect_uri,
                                   .scope = join_scopes(scopes),
                                   .code_challenge = support::pkce_s256_challenge(verifier),
                                   .state = support::random_base64url(32)};

  const std::string endpoint = google_authorization_address();
  if (!is_openable_address(endpoint)) return fail(texts.authorization_url_failed);
  const std::string address = append_query(endpoint, support::form_body(profile.query(values)));
  const auto services = platform::desktop_services();
  if (!services || !services->opener || !services->opener->open(address)) return fail(texts.browser_failed);

  auto callback = wait_for_google_callback(*listener, values.state, profile, wait);
  if (!callback) return Failure(std::move(callback.error()));
  if (callback->redirect_uri != redirect_uri) return fail(texts.redirect_mismatch);
  return GoogleAuthorization{std::move(callback->code), std::move(verifier), redirect_uri};
}

std::string google_code_exchange_body(const GoogleClient& client, std::string_view code, std::string_view verifier,
                                      std::string_view redirect_uri) {
  std::vector<std::pair<std::string, std::string>> fields{{"client_id", client.id},
                                                          {"code", std::string(code)},
                                                          {"code_verifier", std::string(verifier)},
                                                          {"grant_type", "authorization_code"},
                                                          {"redirect_uri", std::string(redirect_uri)}};
  if (client.secret) fields.emplace_back("client_secret", *client.secret);
  return support::form_body(fields);
}

}  // namespace brindlemoor::connectors
