#pragma once
// Where the Google connectors send their requests. BRINDLEMOOR_GOOGLE_ORIGIN,
// when set, replaces the scheme, host and port of every Google address and
// keeps its path, so that one origin (a test's loopback server) stands in
// for all of Google's hosts.

#include <string>
#include <string_view>

namespace brindlemoor::connectors {

inline constexpr std::string_view google_oauth_origin = "https://oauth2.googleapis.com";

// `default_origin` followed by `path`, or the configured origin followed by
// `path` (a trailing "/" of the origin is dropped).
std::string google_address(std::string_view default_origin, std::string_view path);

// OAuth 2.0 token revocation: POST with the form field `token`.
std::string google_revocation_address();

}  // namespace brindlemoor::connectors
