#include "support/random/random_text.hpp"

#include <chrono>

#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"
#include "support/random/random_bytes.hpp"

namespace brindlemoor::support {

std::string random_base64url(std::size_t count) { return encode_base64url_unpadded(random_bytes(count)); }

std::string random_hex(std::size_t count) {
  const std::string drawn = random_bytes(count);
  return to_hex(reinterpret_cast<const std::uint8_t*>(drawn.data()), drawn.size());
}

std::string pkce_s256_challenge(std::string_view verifier) {
  const auto digest = sha256(verifier);
  return encode_base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::int64_t unix_time_now_secs() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace brindlemoor::support
