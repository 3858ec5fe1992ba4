#include "support/text/ascii_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace brindlemoor::support {
namespace {

using namespace std::string_view_literals;

TEST(AsciiLower, LowersOnlyTheLettersAToZ) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      // The bytes either side of each letter range stay as they are.
      {"@AZ[`az{", "@az[`az{"},
      {"Cmd.EXE", "cmd.exe"},
      {"A\0Z"sv, "a\0z"sv},
      // UTF-8 bytes are kept, so non-ASCII capitals are not lowered.
      {"\xC3\x84\xC3\xA4", "\xC3\x84\xC3\xA4"},
      {"\x80\xFFQ", "\x80\xFFq"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.input), c.expected) << c.input;
    for (std::size_t i = 0; i < c.input.size(); ++i) EXPECT_EQ(ascii_lower(c.input[i]), c.expected[i]) << c.input;
  }
}

}  // namespace
}  // namespace brindlemoor::support
