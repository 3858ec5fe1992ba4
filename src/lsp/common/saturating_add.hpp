#pragma once
// Counters of byte and item totals that stop at the 64-bit ceiling.

#include <cstdint>
#include <limits>

namespace brindlemoor::lsp {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace brindlemoor::lsp
