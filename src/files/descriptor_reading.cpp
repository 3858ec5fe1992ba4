#include "files/descriptor_reading.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <unistd.h>

namespace brindlemoor::files {

std::expected<std::string, int> read_at_most(int fd, std::uint64_t limit, std::size_t size_hint) {
  std::string bytes;
  bytes.reserve(size_hint);
  std::array<char, 65536> buffer{};
  while (bytes.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - bytes.size()));
    const ssize_t count = ::read(fd, buffer.data(), want);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

}  // namespace brindlemoor::files
