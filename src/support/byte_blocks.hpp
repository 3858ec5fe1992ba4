#pragma once
// Sixteen bytes at a time, for scans that look at every byte of large texts:
// GCC vector types, so the compiler picks the machine's vector instructions.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brindlemoor::support {

using ByteBlock = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t byte_block_size = sizeof(ByteBlock);

inline ByteBlock load_block(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, byte_block_size);
  return block;
}

inline ByteBlock block_of(unsigned char byte) { return ByteBlock{} + byte; }

// Whether any lane of a block, or of a comparison of blocks, is not zero.
template <class Lanes>
bool any_lane_set(const Lanes& lanes) {
  static_assert(sizeof(Lanes) == byte_block_size);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof(halves));
  return (halves[0] | halves[1]) != 0;
}

// The first lane of a comparison that holds; byte_block_size when none does.
template <class Lanes>
std::size_t first_set_lane(const Lanes& lanes) {
  static_assert(sizeof(Lanes) == byte_block_size);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof(halves));
  if (halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
  return byte_block_size;
}

// The lanes of a comparison that hold, as bits: bit i for lane i.
template <class Lanes>
std::uint32_t lane_bits(const Lanes& lanes) {
  static_assert(sizeof(Lanes) == byte_block_size);
#if defined(__SSE2__)
  using CharLanes = char __attribute__((vector_size(16)));
  return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(std::bit_cast<CharLanes>(lanes)));
#else
  unsigned char bytes[byte_block_size];
  std::memcpy(bytes, &lanes, byte_block_size);
  std::uint32_t bits = 0;
  for (std::size_t lane = 0; lane < byte_block_size; ++lane) bits |= std::uint32_t{bytes[lane] != 0} << lane;
  return bits;
#endif
}

// Calls `visit(lane)` for each lane of a comparison that holds, in order.
template <class Lanes, class Visit>
void for_each_set_lane(const Lanes& lanes, Visit visit) {
  static_assert(sizeof(Lanes) == byte_block_size);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof(halves));
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::uint64_t bits = halves[half]; bits != 0;) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
      visit(half * 8 + bit / 8);
      bits &= ~(std::uint64_t{0xFF} << (bit & ~std::size_t{7}));
    }
  }
}

}  // namespace brindlemoor::support
