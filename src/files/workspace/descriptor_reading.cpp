#include "files/workspace/descriptor_reading.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

void ReadBuffer::reserve(std::size_t capacity, std::size_t kept) {
  if (capacity <= capacity_) return;
  // Not value-initialised: the bytes are always read before they are looked at.
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (kept > 0) std::memcpy(grown.get(), data_.get(), kept);
  data_ = std::move(grown);
  capacity_ = capacity;
}

std::expected<std::string_view, int> ReadBuffer::read_at_most(int fd, std::uint64_t limit, std::size_t size_hint) {
  constexpr std::size_t smallest = 65536;
  // One byte past the hint lets the read that finds the end need no room of its own.
  const auto wanted = [&](std::size_t at_least) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max(at_least, smallest)));
  };
  reserve(wanted(size_hint + 1), 0);
  std::size_t size = 0;
  while (size < limit) {
    if (size == capacity_) reserve(wanted(capacity_ * 2), size);
    const ssize_t count = ::read(fd, data_.get() + size, std::min<std::uint64_t>(capacity_, limit) - size);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    size += static_cast<std::size_t>(count);
  }
  return std::string_view(data_.get(), size);
}

}  // namespace brindlemoor::files
