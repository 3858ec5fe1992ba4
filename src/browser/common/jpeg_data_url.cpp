#include "browser/common/jpeg_data_url.hpp"

#include "support/encoding/base64.hpp"

#include <utility>

namespace brindlemoor::browser {
namespace {

constexpr std::string_view prefix = "data:image/jpeg;base64,";

}  // namespace

bool has_jpeg_markers(std::string_view bytes) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  return bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8 && byte(bytes.size() - 2) == 0xFF &&
         byte(bytes.size() - 1) == 0xD9;
}

std::expected<std::string, std::string_view> decode_jpeg_data_url(std::string_view text) {
  if (text.size() > max_jpeg_data_url_bytes) return std::unexpected("data URL is too large");
  if (!text.starts_with(prefix)) return std::unexpected("expected JPEG data URL");
  auto bytes = support::decode_standard_base64(text.substr(prefix.size()));
  if (!bytes) return std::unexpected("invalid base64");
  if (bytes->size() < 4 || bytes->size() > max_jpeg_bytes) return std::unexpected("decoded image is out of bounds");
  if (!has_jpeg_markers(*bytes)) return std::unexpected("image is not JPEG");
  return std::move(*bytes);
}

}  // namespace brindlemoor::browser
