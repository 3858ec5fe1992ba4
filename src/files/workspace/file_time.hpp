#pragma once
// File times as the front end sees them: whole milliseconds since 1970.

#include <cstdint>
#include <optional>

#include <sys/stat.h>

namespace brindlemoor::files {

// None for a time before 1970; sub-millisecond parts are cut off, and a time
// whose count does not fit is the largest count.
std::optional<std::uint64_t> unix_millis(const struct timespec& time);

// The last write time of `metadata`.
inline std::optional<std::uint64_t> modified_millis(const struct stat& metadata) {
  return unix_millis(metadata.st_mtim);
}

}  // namespace brindlemoor::files
