#include "connectors/google/google_addresses.hpp"

#include <cstdlib>

namespace brindlemoor::connectors {

std::string google_address(std::string_view default_origin, std::string_view path) {
  std::string_view origin = default_origin;
  if (const char* configured = std::getenv("BRINDLEMOOR_GOOGLE_ORIGIN"); configured != nullptr && *configured != '\0') {
    origin = configured;
  }
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return std::string(origin) + std::string(path);
}

std::string google_authorization_address() { return google_address(google_accounts_origin, "/o/oauth2/v2/auth"); }

std::string google_token_address() { return google_address(google_oauth_origin, "/token"); }

std::string google_revocation_address() { return google_address(google_oauth_origin, "/revoke"); }

std::string gmail_profile_address() { return google_address(gmail_api_origin, "/gmail/v1/users/me/profile"); }

std::string gmail_mcp_endpoint() { return google_address(gmail_mcp_origin, "/mcp/v1"); }

std::string youtube_data_api_address(std::string_view path) { return google_address(youtube_data_api_origin, path); }

std::string youtube_analytics_address(std::string_view path) { return google_address(youtube_analytics_origin, path); }

std::string youtube_upload_address() { return google_address(youtube_data_api_origin, "/upload/youtube/v3/videos"); }

}  // namespace brindlemoor::connectors
