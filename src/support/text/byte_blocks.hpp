#pragma once
// Sixteen bytes at a time, for scans that look at every byte of large texts:
// GCC vector types, so the compiler picks the machine's vector instructions.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brindlemoor::support {

using ByteBlock = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t byte_block_size = sizeof(ByteBlock);

inline ByteBlock load_block(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, byte_block_size);
  return block;
}

inline ByteBlock block_of(unsigned char byte) { return ByteBlock{} + byte; }

// The block that `text` begins with; when the text is shorter, the lanes
// after its end hold `fill`.
inline ByteBlock load_block_filled(std::string_view text, unsigned char fill) {
  if (text.size() >= byte_block_size) return load_block(text.data());
  ByteBlock block = block_of(fill);
  std::memcpy(&block, text.data(), text.size());
  return block;
}

// Whether any lane of a block, or of a comparison of blocks, is not zero.
template <class Lanes>
bool any_lane_set(const Lanes& lanes) {
  static_assert(sizeof(Lanes) == byte_block_size);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof(halves));
  return (halves[0] | halves[1]) != 0;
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

// The first lane of a comparison that holds; byte_block_size when none does.
template <class Lanes>
std::size_t first_set_lane(const Lanes& lanes) {
  const std::uint32_t bits = lane_bits(lanes);
  return bits == 0 ? byte_block_size : static_cast<std::size_t>(std::countr_zero(bits));
}

// Calls `visit(lane)` for each lane of a comparison that holds, in order.
template <class Lanes, class Visit>
void for_each_set_lane(const Lanes& lanes, Visit visit) {
  for (std::uint32_t bits = lane_bits(lanes); bits != 0; bits &= bits - 1) {
    visit(static_cast<std::size_t>(std::countr_zero(bits)));
  }
}

// The first byte at or after `from` that is one of `Bytes`, sixteen bytes
// a block; the text's size when there is none.
template <unsigned char... Bytes>
std::size_t find_first_of_bytes(std::string_view text, std::size_t from) {
  std::size_t at = from;
  for (; at + byte_block_size <= text.size(); at += byte_block_size) {
    const ByteBlock block = load_block(text.data() + at);
    if (const std::size_t lane = first_set_lane(((block == block_of(Bytes)) | ...)); lane < byte_block_size) {
      return at + lane;
    }
  }
  for (; at < text.size(); ++at) {
    if (((static_cast<unsigned char>(text[at]) == Bytes) || ...)) return at;
  }
  return text.size();
}

// How many of the text's bytes are `byte`, sixteen bytes a block.
inline std::size_t count_bytes(std::string_view text, unsigned char byte) {
  std::size_t count = 0;
  std::size_t at = 0;
  for (; at + byte_block_size <= text.size(); at += byte_block_size) {
    count += static_cast<std::size_t>(std::popcount(lane_bits(load_block(text.data() + at) == block_of(byte))));
  }
  for (; at < text.size(); ++at) count += static_cast<unsigned char>(text[at]) == byte ? 1 : 0;
  return count;
}

}  // namespace brindlemoor::support
