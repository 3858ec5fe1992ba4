#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::support {
namespace {

TEST(Base64, EncodesTheRfcVectorsInBothAlphabets) {
  struct Case {
    std::string_view bytes, standard, url;
  };
  const Case cases[] = {{"", "", ""},
                        {"f", "Zg==", "Zg"},
                        {"fo", "Zm8=", "Zm8"},
                        {"foo", "Zm9v", "Zm9v"},
                        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                        {"\xfb\xff\xbf", "+/+/", "-_-_"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode_standard_base64(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(encode_base64url_unpadded(c.bytes), c.url) << c.url;
    if (!c.bytes.empty()) {
      EXPECT_EQ(decode_standard_base64(c.standard), c.bytes) << c.standard;
    }
  }
}

TEST(Base64, DecodingRefusesMissingPaddingAndStrayBits) {
  for (const std::string_view text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zm9v-_-_", ""})
    EXPECT_EQ(decode_standard_base64(text), std::nullopt) << text;
}

}  // namespace
}  // namespace brindlemoor::support
