#include "files/workspace/natural_order.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::files {
namespace {

TEST(NaturalOrder, OrdersDigitRunsByValueAndLettersWithoutCase) {
  struct Case {
    const char* less;
    const char* greater;
  };
  const Case cases[] = {{"file2", "file10"}, {"a", "B"},     {"B", "c"}, {"a", "a1"},    {"x9", "x010"}, {"x7", "x007"},
                        {"x012", "x13"},     {"a.txt", "b"}, {"z", "é"}, {"a2b", "a2c"}, {"", "a"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(compare_names_naturally(c.less, c.greater) < 0) << c.less << " < " << c.greater;
    EXPECT_TRUE(compare_names_naturally(c.greater, c.less) > 0) << c.greater << " > " << c.less;
  }
  EXPECT_TRUE(compare_names_naturally("abc", "ABC") == 0);
  EXPECT_TRUE(compare_names_naturally("x007", "x007") == 0);
}

}  // namespace
}  // namespace brindlemoor::files
