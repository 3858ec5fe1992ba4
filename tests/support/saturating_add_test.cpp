#include "support/numbers/saturating_add.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace brindlemoor::support {
namespace {

// A count added to a literal 0, or a size to a 64-bit amount, sums as unsigned.
static_assert(std::is_same_v<decltype(saturating_add(0, std::uint64_t{1})), std::uint64_t>);
static_assert(std::is_same_v<decltype(saturating_add(std::size_t{1}, std::uint64_t{1})), std::size_t>);

TEST(SaturatingAdd, StopsAtTheEdgesOfItsType) {
  constexpr auto u_max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto i_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i_min = std::numeric_limits<std::int64_t>::min();
  struct Unsigned {
    std::uint64_t a, b, sum;
  };
  const std::vector<Unsigned> unsigned_cases = {
      {0, 0, 0},
      {u_max - 1, 1, u_max},
      {u_max / 2 + 1, u_max / 2, u_max},
      {u_max, 1, u_max},
      {1, u_max, u_max},
      {u_max / 2 + 1, u_max / 2 + 1, u_max},
      {u_max, u_max, u_max},
  };
  for (const auto& c : unsigned_cases) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
  }
  struct Signed {
    std::int64_t a, b, sum;
  };
  const std::vector<Signed> signed_cases = {
      // Up to the ceiling.
      {i_max - 1, 1, i_max},
      {i_max, 1, i_max},
      {1, i_max, i_max},
      {i_max, i_max, i_max},
      // Down to the floor.
      {i_min + 1, -1, i_min},
      {i_min, -1, i_min},
      {-1, i_min, i_min},
      {i_min, i_min, i_min},
      // Opposite signs never leave the range.
      {1, -1, 0},
      {i_min, i_max, -1},
      {i_max, i_min, -1},
  };
  for (const auto& c : signed_cases) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
  }
}

}  // namespace
}  // namespace brindlemoor::support
