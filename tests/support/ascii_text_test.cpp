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

TEST(AsciiUpper, RaisesOnlyTheLettersAToZ) {
  struct Case {
    char input;
    char expected;
  };
  // The bytes either side of each letter range, and UTF-8 bytes, stay as they are.
  const std::vector<Case> cases = {
      {'a', 'A'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'}, {'A', 'A'}, {'@', '@'}, {'5', '5'}, {'\xE4', '\xE4'},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_upper(c.input), c.expected) << c.input;
}

TEST(AsciiStartsWith, ComparesThePrefixIgnoringAsciiCaseOnly) {
  struct Case {
    std::string_view text;
    std::string_view prefix;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"HTTPS://host", "https://", true},
      {"Bearer token", "bEARER ", true},
      {"https", "https", true},
      {"anything", "", true},
      {"", "", true},
      // A prefix longer than the text never matches, even where the text is all of it.
      {"http", "https", false},
      {"", "a", false},
      {"ftp://host", "http://", false},
      // Only A-Z fold: "@" and "`" sit next to them, and UTF-8 capitals stay apart.
      {"@x", "`x", false},
      {"\xC3\x84x", "\xC3\xA4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(starts_with_ascii_case_insensitive(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
  }
}

}  // namespace
}  // namespace brindlemoor::support
