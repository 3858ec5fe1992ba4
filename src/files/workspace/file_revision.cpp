#include "files/workspace/file_revision.hpp"

#include "support/encoding/sha256.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace brindlemoor::files {
namespace {

constexpr std::size_t chunk_size = 65536;

}  // namespace

std::expected<std::string, std::error_code> sha256_fd_hex(int fd) {
  support::Sha256 hasher;
  std::vector<char> buffer(chunk_size);
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
  const auto digest = hasher.finish();
  return support::to_hex(digest.data(), digest.size());
}

bool is_revision_text(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace brindlemoor::files
