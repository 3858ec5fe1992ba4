#include "support/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::support {
namespace {

using namespace std::string_view_literals;

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(Utf8TrimWhiteSpace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u3000\u00A0\u2003\u0085", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\u3000\u00A0x y\u00A0\u3000", "x y"},
      {"\u1680\u2000\u200A\u2028\u2029\u202F\u205Fz\u205F\u202F\u2029\u2028\u200A\u2000\u1680", "z"},
      // Zero width space and Mongolian vowel separator lack the property.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u180Ex\u180E", "\u180Ex\u180E"},
      // Ill-formed bytes are characters that are not white space.
      {"\xA0x\xA0", "\xA0x\xA0"},
      {" \xC2", "\xC2"},
      {"\xE3\x80 ", "\xE3\x80"},
      {"\x80\xC2\xA0", "\x80"},
      {"\xC2\xA0\x80", "\x80"},
      {"\xE2\xC2\xA0", "\xE2"},
      {"\xE3\x80\x80\x80", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(Utf8CountChars, CountsScalarValuesAndEachIllFormedSubpartOnce) {
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"", 0},         {"abc", 3},          {"\u00E9", 1},
      {"\u3000", 1},   {"\U0001F600", 1},   {"a\u00E9\u20AC\U0001F600", 4},
      {"a\0b"sv, 3},   {"\xF0\x80\x80", 3}, {"\xF0\x9F\x98", 1},
      {"\x80\x80", 2},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(count_chars(input), expected) << "input: " << input;
  }
}

// A character whole, or one maximal ill-formed subpart, and the bytes that
// continue a character.
TEST(Utf8CharLengthAt, MeasuresOneCharacterOrIllFormedSubpart) {
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"a", 1},         {"\u00E9z", 2},      {"\u20AC", 3}, {"\U0001F600", 4}, {"\xC3z", 1},
      {"\xE2\x82z", 2}, {"\xF0\x9F\x98", 3}, {"\x80\x80", 1}, {"\xED\xA0\x80", 1}, {"\xFF", 1},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(char_length_at(input, 0), expected) << "input: " << input;
  EXPECT_EQ(char_length_at("a\u00E9", 1), 2U);
  for (const char byte : {'\x80', '\xBF'}) EXPECT_TRUE(is_continuation_byte(byte));
  for (const char byte : {'a', '\x7F', '\xC0', '\xC3', '\xFF'}) EXPECT_FALSE(is_continuation_byte(byte));
}

TEST(Utf8CutAtCharCount, KeepsTheFirstScalarValues) {
  const std::string_view text = "a\U0001F600\u00E9b";
  const std::vector<std::pair<std::size_t, std::string_view>> cases = {
      {0, ""}, {1, "a"}, {2, "a\U0001F600"}, {3, "a\U0001F600\u00E9"}, {4, text}, {100, text},
  };
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(cut_at_char_count(text, limit), expected) << "limit: " << limit;
  }
  EXPECT_EQ(cut_at_char_count("\xF0\x9F\x98x", 1), "\xF0\x9F\x98");
}

TEST(Utf8WhiteSpaceLengthAt, MeasuresOneWhiteSpaceCharacter) {
  const std::string_view text = "a \u3000\u00E9\xE3\x80";
  EXPECT_EQ(white_space_length_at(text, 0), 0u);
  EXPECT_EQ(white_space_length_at(text, 1), 1u);
  EXPECT_EQ(white_space_length_at(text, 2), 3u);
  EXPECT_EQ(white_space_length_at(text, 5), 0u);
  EXPECT_EQ(white_space_length_at(text, 7), 0u);  // cut short
  EXPECT_EQ(white_space_length_at(text, 99), 0u);
}

TEST(Utf8CutAtByteLimit, NeverSplitsACharacter) {
  const std::string_view text = "a\U0001F600b";  // 1 + 4 + 1 bytes
  const std::vector<std::pair<std::size_t, std::string_view>> cases = {
      {0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "a"}, {5, "a\U0001F600"}, {6, text}, {100, text},
  };
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(cut_at_byte_limit(text, limit), expected) << "limit: " << limit;
  }
}

TEST(Utf8CutAtByteLimit, StaysInBoundsOnIllFormedInput) {
  EXPECT_EQ(cut_at_byte_limit("\u00E9", 1), "");
  EXPECT_EQ(cut_at_byte_limit("\x80\x80\x80\x80\x80\x80", 3), "\x80\x80\x80");
  EXPECT_EQ(cut_at_byte_limit("\xF0\x9F\x98", 2), "");
  EXPECT_EQ(cut_at_byte_limit("ab\xF0\x9F\x98", 4), "ab");
  EXPECT_EQ(cut_at_byte_limit("a\xFF\xFF", 2), "a\xFF");
  EXPECT_EQ(cut_at_byte_limit("\xF0\x80\x80\x80", 2), "\xF0\x80");
}

TEST(Utf8CutToLastBytes, KeepsTheLongestTailThatSplitsNoCharacter) {
  const std::string text = "a\U0001F600\u20ACb";  // 1 + 4 + 3 + 1 bytes
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, ""}, {1, "b"}, {3, "b"}, {4, "\u20ACb"}, {5, "\u20ACb"}, {7, "\u20ACb"}, {8, "\U0001F600\u20ACb"},
      {9, text}, {100, text},
  };
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(cut_to_last_bytes(text, limit), expected) << "limit: " << limit;
  }
  // Stray continuation bytes are characters of their own: at most three are passed over.
  EXPECT_EQ(cut_to_last_bytes("\x80\x80\x80\x80\x80" "a", 5), "\x80" "a");
}

TEST(Utf8IsValid, AcceptsWellFormedAndRejectsEveryIllFormedShape) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"", true},
      {"plain ascii", true},
      {"a\0b"sv, true},
      {"\u00E9\u20AC\U0001F600", true},
      {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},      // U+E000, just above them
      {"\xEF\xBF\xBF", true},      // U+FFFF, a noncharacter but a scalar value
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\x80", false},
      {"\xC0\xAF", false},  // overlong '/'
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},      // overlong 3-byte
      {"\xF0\x80\x80\xAF", false},  // overlong 4-byte
      {"\xED\xA0\x80", false},      // U+D800
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},  // truncated at the end
      {"\xE2\x82x", false},
      {"\xC3\xA9\xA9", false},  // stray continuation byte
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(is_valid_utf8(input), expected) << "input: " << input;
    // The same character after runs of ASCII that end on, before and after a
    // sixteen-byte block, and with ASCII after it.
    for (const std::size_t run : {15U, 16U, 17U, 31U, 32U}) {
      const std::string placed = std::string(run, 'a') + std::string(input) + std::string(run, 'b');
      EXPECT_EQ(is_valid_utf8(placed), expected) << "input: " << input << " after " << run << " bytes";
    }
  }
}

TEST(Utf8DecodeLossy, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"caf\u00E9 \U0001F600", "caf\u00E9 \U0001F600"},
      {"a\0b"sv, "a\0b"sv},
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xF0\x9F\x98x", "\uFFFDx"},
      {"\xE2\x82", "\uFFFD"},
      {"a\x80"
       "b",
       "a\uFFFD"
       "b"},
      {"\u00E9\xFF\u00E9", "\u00E9\uFFFD\u00E9"},
      // The worked example of the Unicode standard, section 3.9.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) {
    const std::string out = decode_lossy(c.input);
    EXPECT_EQ(out, c.expected) << "input: " << c.input;
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(Utf8EscapeIllFormed, WritesEachOddByteAsHex) {
  const std::vector<TextCase> cases = {
      {"plain caf\u00E9", "plain caf\u00E9"},
      {"bad\xff\xfename.txt", "bad\\xff\\xfename.txt"},
      {"\xF0\x9F\x98x", "\\xf0\\x9f\\x98x"},
      {"\u00E9\xC0\xAF\u00E9", "\u00E9\\xc0\\xaf\u00E9"},
  };
  for (const auto& c : cases) {
    const std::string out = escape_ill_formed_utf8(c.input);
    EXPECT_EQ(out, c.expected) << "input: " << c.input;
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace brindlemoor::support
