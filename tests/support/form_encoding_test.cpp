#include "support/encoding/form_encoding.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::support {
namespace {

TEST(FormEncoding, KeepsTheUnreservedBytesAndEncodesTheRest) {
  EXPECT_EQ(form_url_encode("aZ09*-._"), "aZ09*-._");
  EXPECT_EQ(form_url_encode("a b+c&d=e/~"), "a+b%2Bc%26d%3De%2F%7E");
  EXPECT_EQ(form_url_encode("\xC3\xA9\n"), "%C3%A9%0A");
  EXPECT_EQ(form_body({{"token", "1//x y"}, {"grant type", "a&b"}}), "token=1%2F%2Fx+y&grant+type=a%26b");
  EXPECT_EQ(form_body({}), "");
}

}  // namespace
}  // namespace brindlemoor::support
