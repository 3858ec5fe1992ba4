#pragma once
// YouTube's part of the shared Google sign-in: its sentences, its strict
// redirect and styled result page, and its code exchange, whose reply is
// read like every other YouTube reply.

#include <expected>
#include <string>
#include <string_view>

#include "connectors/google/google_sign_in.hpp"
#include "connectors/google/google_tokens.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

// The one-line result page the browser is shown.
std::string youtube_callback_page(bool success);

GoogleSignInProfile youtube_sign_in_profile();

// The authorization-code grant with PKCE at Google's token endpoint.
std::expected<YouTubeTokenResponse, std::string> exchange_youtube_code(http_client::HttpClient& client,
                                                                       const GoogleClient& google_client,
                                                                       const GoogleAuthorization& authorization);

}  // namespace brindlemoor::connectors
