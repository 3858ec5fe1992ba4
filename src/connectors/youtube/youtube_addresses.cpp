#include "connectors/youtube/youtube_addresses.hpp"

#include "support/text/ascii_text.hpp"

#include <cstdlib>

namespace brindlemoor::connectors {

std::string google_api_domain() {
  const char* configured = std::getenv("BRINDLEMOOR_GOOGLE_ORIGIN");
  if (configured == nullptr || *configured == '\0') return std::string(google_api_domain_default);
  std::string_view origin = configured;
  if (const auto scheme_end = origin.find("://"); scheme_end != std::string_view::npos) {
    origin.remove_prefix(scheme_end + 3);
  }
  origin = origin.substr(0, origin.find_first_of(":/"));
  return support::ascii_lower(origin);
}

}  // namespace brindlemoor::connectors
