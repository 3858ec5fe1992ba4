#include "files/workspace/file_time.hpp"

#include <limits>

namespace brindlemoor::files {

std::optional<std::uint64_t> unix_millis(const struct timespec& time) {
  if (time.tv_sec < 0) return std::nullopt;
  constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
  const auto millis = static_cast<std::uint64_t>(time.tv_nsec / 1000000);
  // A time too far ahead to count reads as the latest one there is.
  if (seconds > (largest - millis) / 1000U) return largest;
  return seconds * 1000U + millis;
}

}  // namespace brindlemoor::files
