#include "teams/team_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::teams {
namespace {

TEST(TeamTextsTest, TextsAreMeasuredTrimmedAndOnlyInputIsCheckedWhole) {
  const struct {
    std::string text;
    std::size_t minimum;
    std::size_t maximum;
    bool bounded;
    bool input;
  } cases[] = {
      {"   ", 1, 10, false, false},
      {"a\vb", 1, 10, false, false},
      {"ab\v", 1, 10, true, false},
      {"\fab", 1, 10, true, false},
      {" \tab\r\n", 1, 2, true, true},
      {"abc", 1, 2, false, false},
      {std::string("a\0b", 3), 1, 10, false, false},
      {"a\x7f", 1, 10, false, false},
      {"a\xc2\x9b\xff", 1, 10, true, true},
      {"\xe2\x82\xac", 3, 3, true, true},
      {"\xe2\x82\xac", 1, 2, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_bounded_text(c.text, c.minimum, c.maximum), c.bounded) << c.text;
    EXPECT_EQ(validate_text_input(c.text, c.minimum, c.maximum), c.input) << c.text;
  }
}

}  // namespace
}  // namespace brindlemoor::teams
