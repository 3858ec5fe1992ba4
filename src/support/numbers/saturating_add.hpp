#pragma once
// Totals of bytes, ticks, counts and token numbers that stop at the edge of
// their type instead of wrapping: a sum read from outside may be as large as
// the type allows, and a wrapped total would read as a small one.

#include <cstdint>
#include <limits>

namespace brindlemoor::support {

// The sum, or the largest value when it would not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The sum, or the largest or smallest value, by the way it left the range.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace brindlemoor::support
