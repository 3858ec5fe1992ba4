#pragma once
// Where the Google connectors send their requests. BRINDLEMOOR_GOOGLE_ORIGIN,
// when set, replaces the scheme, host and port of every Google address and
// keeps its path, so that one origin (a test's loopback server) stands in
// for all of Google's hosts.

#include <string>
#include <string_view>

namespace brindlemoor::connectors {

inline constexpr std::string_view google_accounts_origin = "https://accounts.google.com";
inline constexpr std::string_view google_oauth_origin = "https://oauth2.googleapis.com";
inline constexpr std::string_view gmail_api_origin = "https://gmail.googleapis.com";
inline constexpr std::string_view gmail_mcp_origin = "https://gmailmcp.googleapis.com";
inline constexpr std::string_view youtube_data_api_origin = "https://www.googleapis.com";
inline constexpr std::string_view youtube_analytics_origin = "https://youtubeanalytics.googleapis.com";

// `default_origin` followed by `path`, or the configured origin followed by
// `path` (a trailing "/" of the origin is dropped).
std::string google_address(std::string_view default_origin, std::string_view path);

// The consent page a sign-in opens in the browser.
std::string google_authorization_address();
// The token endpoint: code exchanges and refresh grants.
std::string google_token_address();
// OAuth 2.0 token revocation: POST with the form field `token`.
std::string google_revocation_address();

// The signed-in account's Gmail profile (its address).
std::string gmail_profile_address();
// Google's hosted Gmail MCP server; also the audience a Gmail sign-in names.
std::string gmail_mcp_endpoint();

// `path` under the YouTube Data API ("/youtube/v3/..."), the YouTube
// Analytics API ("/v2/...") and the Data API's upload endpoint.
std::string youtube_data_api_address(std::string_view path);
std::string youtube_analytics_address(std::string_view path);
std::string youtube_upload_address();

}  // namespace brindlemoor::connectors
