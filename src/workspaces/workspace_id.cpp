#include "workspaces/workspace_id.hpp"

#include <openssl/evp.h>

#include <array>
#include <new>

#include "support/utf8.hpp"

namespace brindlemoor::workspaces {

std::string workspace_id_for_path(const std::filesystem::path& canonical_path) {
  const std::string text = support::decode_lossy(canonical_path.native());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Hashing a buffer in memory fails only when the library cannot allocate.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(20);
  for (std::size_t i = 0; i < 10; ++i) {
    id += hex[digest[i] >> 4U];
    id += hex[digest[i] & 0x0fU];
  }
  return id;
}

}  // namespace brindlemoor::workspaces
