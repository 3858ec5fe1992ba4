#include "http_client/outbound_settings.hpp"

#include <cstdlib>

namespace brindlemoor::http_client {

std::optional<std::filesystem::path> outbound_ca_file() {
  const char* file = std::getenv("BRINDLEMOOR_CA_FILE");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return std::filesystem::path(file);
}

}  // namespace brindlemoor::http_client
