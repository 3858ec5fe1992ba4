#include "platform/file_bytes.hpp"

#include "platform/errno_code.hpp"
#include "platform/process/unique_fd.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::platform {

namespace {

constexpr std::size_t read_block_bytes = 64 * 1024;

}  // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, std::size_t limit) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(errno_code(errno));
  std::string bytes;
  while (bytes.size() < limit) {
    const std::size_t filled = bytes.size();
    const std::size_t wanted = std::min(read_block_bytes, limit - filled);
    bytes.resize(filled + wanted);
    const ssize_t got = ::read(file.get(), bytes.data() + filled, wanted);
    if (got < 0) {
      if (errno == EINTR) {
        bytes.resize(filled);
        continue;
      }
      return std::unexpected(errno_code(errno));
    }
    bytes.resize(filled + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

namespace {

std::expected<void, std::error_code> write_bytes_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_file_bytes(const std::filesystem::path& path, std::string_view bytes,
                                                      std::filesystem::perms permissions) {
  const UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(permissions)));
  if (!file.valid()) return std::unexpected(errno_code(errno));
  return write_bytes_to(file.get(), bytes);
}

std::expected<void, std::error_code> write_all_and_sync(int fd, std::string_view bytes) {
  if (auto written = write_bytes_to(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return std::unexpected(errno_code(errno));
  return {};
}

}  // namespace brindlemoor::platform
