#pragma once
// The ids and addresses a user's browser view accepts.

#include "browser/common/browser_rejection.hpp"
#include "support/random/uuid.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

// A version-4 UUID with the RFC 4122 variant, else `invalid_identifier`.
std::expected<support::Uuid, BrowserRejection> parse_browser_id(std::string_view text);

// "about:blank" as it is, or an http(s) URL with a host and no credentials of
// at most 2048 bytes, as its normalised text. Too long or unreadable:
// `invalid_url`; another scheme, no host or credentials: `disallowed_url`.
std::expected<std::string, BrowserRejection> check_browser_url(std::string_view url);

}  // namespace brindlemoor::browser
