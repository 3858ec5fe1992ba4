#pragma once
// Where the YouTube connector sends its requests. Each address goes through
// google_address, so BRINDLEMOOR_GOOGLE_ORIGIN replaces every host at once.

#include <string>
#include <string_view>

namespace brindlemoor::connectors {

inline constexpr std::string_view youtube_data_api_origin = "https://www.googleapis.com";
inline constexpr std::string_view youtube_analytics_origin = "https://youtubeanalytics.googleapis.com";
// The domain under which Google places resumable upload sessions.
inline constexpr std::string_view google_api_domain_default = "googleapis.com";

// The YouTube Data API resource at `path` ("/youtube/v3/…").
std::string youtube_data_api_address(std::string_view path);
// The YouTube Analytics API resource at `path` ("/v2/…").
std::string youtube_analytics_address(std::string_view path);
// The endpoint that opens resumable video uploads.
std::string youtube_upload_address();
// Google's OAuth token endpoint.
std::string google_token_address();

// The host name an upload session's address must equal or end in after a
// dot: Google's API domain, or the host of BRINDLEMOOR_GOOGLE_ORIGIN when
// that stands in for Google. Lower case.
std::string google_api_domain();

}  // namespace brindlemoor::connectors
