#pragma once
// Screenshots travel from the front end as JPEG data URLs.

#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::size_t max_jpeg_data_url_bytes = 14'000'000;
inline constexpr std::size_t max_jpeg_bytes = 10'485'760;

// Whether the bytes begin with FF D8 and end with FF D9, as every JPEG does.
bool has_jpeg_markers(std::string_view bytes);

// The JPEG bytes of "data:image/jpeg;base64,<standard base64>", or the
// reason it is refused: "data URL is too large", "expected JPEG data URL",
// "invalid base64", "decoded image is out of bounds" (under 4 or over
// 10,485,760 bytes) or "image is not JPEG" (no FF D8 start or FF D9 end).
std::expected<std::string, std::string_view> decode_jpeg_data_url(std::string_view text);

}  // namespace brindlemoor::browser
