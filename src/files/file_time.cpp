#include "files/file_time.hpp"

namespace brindlemoor::files {

std::optional<std::uint64_t> unix_millis(const struct timespec& time) {
  if (time.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000U + static_cast<std::uint64_t>(time.tv_nsec / 1000000);
}

}  // namespace brindlemoor::files
