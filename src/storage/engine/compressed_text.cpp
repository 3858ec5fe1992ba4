#include "storage/engine/compressed_text.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

#include <lz4.h>

namespace brindlemoor::storage {
namespace {

// A frame: the text's size in eight bytes (little-endian), then its LZ4
// block. LZ4 rather than a stronger packer: unpacking runs at memory speed,
// where entropy coding of hundreds of small frames took longer than reading
// the text itself.
constexpr std::size_t size_bytes = 8;

}  // namespace

std::string compress_text(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return {};
  const int bound = LZ4_compressBound(static_cast<int>(text.size()));
  std::string frame(size_bytes + static_cast<std::size_t>(bound), '\0');
  std::uint64_t size = text.size();
  for (std::size_t i = 0; i < size_bytes; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  const int packed = LZ4_compress_default(text.data(), frame.data() + size_bytes, static_cast<int>(text.size()), bound);
  if (packed <= 0) return {};
  frame.resize(size_bytes + static_cast<std::size_t>(packed));
  return frame;
}

std::optional<std::string> decompress_text(std::string_view frame, std::size_t most) {
  if (frame.size() < size_bytes || frame.size() - size_bytes > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < size_bytes; ++i) size |= std::uint64_t{static_cast<unsigned char>(frame[i])} << (8 * i);
  if (size > most || size > static_cast<std::uint64_t>(LZ4_MAX_INPUT_SIZE)) return std::nullopt;
  std::string text;
  bool whole = false;
  text.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t room) {
    const int made = LZ4_decompress_safe(frame.data() + size_bytes, data, static_cast<int>(frame.size() - size_bytes),
                                         static_cast<int>(room));
    whole = made >= 0 && static_cast<std::size_t>(made) == room;
    return whole ? room : 0;
  });
  if (!whole) return std::nullopt;
  return text;
}

}  // namespace brindlemoor::storage
