#include "browser/common/jpeg_data_url.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace brindlemoor::browser {
namespace {

TEST(JpegDataUrl, DecodesAJpegAndNamesWhatIsWrongWithAnythingElse) {
  // FF D8 FF D9 and FF D8 00 FF D9 in base64.
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64,/9j/2Q==").value(), std::string("\xFF\xD8\xFF\xD9", 4));
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64,/9gA/9k=").value(), std::string("\xFF\xD8\x00\xFF\xD9", 5));

  const std::pair<std::string, std::string_view> refused[] = {
      {"data:image/jpeg;base64," + std::string(14'000'000 - 23 + 1, 'A'), "data URL is too large"},
      {"data:image/png;base64,/9j/2Q==", "expected JPEG data URL"},
      {"DATA:image/jpeg;base64,/9j/2Q==", "expected JPEG data URL"},
      {"data:image/jpeg;base64", "expected JPEG data URL"},
      {"data:image/jpeg;base64,", "invalid base64"},
      {"data:image/jpeg;base64,/9j/2Q", "invalid base64"},
      {"data:image/jpeg;base64,/9j/2Q=A", "invalid base64"},
      {"data:image/jpeg;base64,/9j/2R==", "invalid base64"},
      {"data:image/jpeg;base64,/9j/ 2Q=", "invalid base64"},
      {"data:image/jpeg;base64,/9j/2Q===", "invalid base64"},
      {"data:image/jpeg;base64,/9j/", "decoded image is out of bounds"},
      {"data:image/jpeg;base64,iVBORw0KGgo=", "image is not JPEG"},
      {"data:image/jpeg;base64,/9j/2A==", "image is not JPEG"},
  };
  for (const auto& [text, reason] : refused) {
    const auto decoded = decode_jpeg_data_url(text);
    ASSERT_FALSE(decoded) << text.substr(0, 40);
    EXPECT_EQ(decoded.error(), reason) << text.substr(0, 40);
  }
}

TEST(JpegDataUrl, TheLargestImageIsAcceptedAndOneByteMoreIsNot) {
  std::string largest(max_jpeg_bytes, '\0');
  largest[0] = '\xFF';
  largest[1] = '\xD8';
  largest[max_jpeg_bytes - 2] = '\xFF';
  largest[max_jpeg_bytes - 1] = '\xD9';
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto encode = [](const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      std::uint32_t chunk = 0;
      for (std::size_t j = 0; j < 3; ++j) chunk = (chunk << 8U) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0U);
      for (std::size_t j = 0; j < 4; ++j) text += j <= n ? alphabet[(chunk >> (18 - 6 * j)) & 0x3FU] : '=';
    }
    return text;
  };
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64," + encode(largest)).value().size(), max_jpeg_bytes);
  largest.insert(2, 1, '\0');
  EXPECT_EQ(decode_jpeg_data_url("data:image/jpeg;base64," + encode(largest)).error(), "decoded image is out of bounds");
}

}  // namespace
}  // namespace brindlemoor::browser
