#pragma once
// A file time of stat(2) as a point on the system clock, to compare with
// the clock's own now().

#include <chrono>

#include <time.h>

namespace brindlemoor::platform {

inline std::chrono::system_clock::time_point system_time_of(const struct timespec& time) {
  const auto since_epoch = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace brindlemoor::platform
