#include "connectors/youtube_addresses.hpp"

#include "connectors/google_addresses.hpp"

#include <cstdlib>

namespace brindlemoor::connectors {

std::string youtube_data_api_address(std::string_view path) { return google_address(youtube_data_api_origin, path); }

std::string youtube_analytics_address(std::string_view path) { return google_address(youtube_analytics_origin, path); }

std::string youtube_upload_address() { return google_address(youtube_data_api_origin, "/upload/youtube/v3/videos"); }

std::string google_token_address() { return google_address(google_oauth_origin, "/token"); }

std::string google_api_domain() {
  const char* configured = std::getenv("BRINDLEMOOR_GOOGLE_ORIGIN");
  if (configured == nullptr || *configured == '\0') return std::string(google_api_domain_default);
  std::string_view origin = configured;
  if (const auto scheme_end = origin.find("://"); scheme_end != std::string_view::npos) {
    origin.remove_prefix(scheme_end + 3);
  }
  origin = origin.substr(0, origin.find_first_of(":/"));
  std::string host(origin);
  for (char& c : host) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return host;
}

}  // namespace brindlemoor::connectors
