#pragma once
// The Gmail address of the account that just signed in, from the Gmail
// API's profile resource.

#include <expected>
#include <string>
#include <string_view>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

// The profile's `emailAddress`: text of at most 320 bytes without NUL, CR
// or LF (an empty text passes), or one sentence for the user.
std::expected<std::string, std::string> read_gmail_address(http_client::HttpClient& client,
                                                           std::string_view access_token);

}  // namespace brindlemoor::connectors
