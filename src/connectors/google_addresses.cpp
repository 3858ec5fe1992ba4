#include "connectors/google_addresses.hpp"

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

std::string google_revocation_address() { return google_address(google_oauth_origin, "/revoke"); }

}  // namespace brindlemoor::connectors
