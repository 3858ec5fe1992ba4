#include "connectors/youtube/youtube_sign_in.hpp"

#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"

namespace brindlemoor::connectors {

std::string youtube_callback_page(bool success) {
  const std::string title = success ? "YouTube connected" : "YouTube connection failed";
  const std::string message =
      success ? "Return to Brindlemoor to finish selecting the channel." : "Return to Brindlemoor and try again.";
  const std::string accent = success ? "#4ad48f" : "#ff6b6b";
  return "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\"><title>" + title +
         "</title><style>body{margin:0;display:grid;place-items:center;min-height:100vh;background:#0c1010;color:"
         "#eef4f1;font:16px system-ui}main{padding:32px;border:1px solid #2b3330;border-radius:14px;background:"
         "#151a18;max-width:520px}b{color:" +
         accent + ";font-size:22px}p{color:#a9b2ae}</style><main><b>" + title + "</b><p>" + message + "</p></main>";
}

GoogleSignInProfile youtube_sign_in_profile() {
  const CallbackHeaders headers{
      {"content-type", "text/html; charset=utf-8"},
      {"cache-control", "no-store"},
      {"referrer-policy", "no-referrer"},
      {"x-content-type-options", "nosniff"},
      {"content-security-policy",
       "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'"}};
  return {
      .texts = {.listener_failed = "Brindlemoor could not start the YouTube sign-in callback.",
                .authorization_url_failed = "Brindlemoor could not prepare YouTube sign-in.",
                .browser_failed = "Brindlemoor could not open YouTube sign-in in your browser.",
                .timed_out = "YouTube sign-in timed out. Try connecting the channel again.",
                .receive_failed = "The YouTube sign-in callback failed.",
                .invalid_callback = "The YouTube sign-in callback was invalid.",
                .rejected = "The YouTube sign-in was cancelled or could not be verified.",
                .address_invalid = "The YouTube sign-in callback failed.",
                .redirect_mismatch = "The YouTube sign-in callback was invalid."},
      .query = [](const AuthorizationValues& values) { return youtube_authorization_query(values); },
      .callback_path_must_be_root = true,
      .code_limit = 2048,
      .accepted_page = {headers, youtube_callback_page(true)},
      .rejected_page = {headers, youtube_callback_page(false)},
  };
}

std::expected<YouTubeTokenResponse, std::string> exchange_youtube_code(http_client::HttpClient& client,
                                                                       const GoogleClient& google_client,
                                                                       const GoogleAuthorization& authorization) {
  const auto outcome = client.post(google_token_address(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   google_code_exchange_body(google_client, authorization.code,
                                                             authorization.code_verifier, authorization.redirect_uri));
  auto value = read_youtube_api_reply(outcome, "Brindlemoor could not exchange the YouTube authorization.");
  if (!value) return std::unexpected(std::move(value.error()));
  auto tokens = decode_youtube_token_response(*value);
  if (!tokens) return std::unexpected(std::string("Google returned an invalid YouTube authorization."));
  return std::move(*tokens);
}

}  // namespace brindlemoor::connectors
