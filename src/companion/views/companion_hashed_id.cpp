#include "companion/views/companion_hashed_id.hpp"

#include "support/encoding/sha256.hpp"

namespace brindlemoor::companion {

std::optional<std::string> companion_hashed_id(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return support::sha256_hex(*id);
}

}  // namespace brindlemoor::companion
