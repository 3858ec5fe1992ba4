#include "files/search/content_match.hpp"

#include "files/search/search_scoring.hpp"
#include "support/text/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <unicode/uchar.h>

namespace brindlemoor::files {
namespace {

constexpr std::size_t preview_chars = 240;

// The plain reading of the rule: decode the whole file, split it into lines,
// lower-case each line and look for the query in it.
std::optional<LineHit> reference_hit(std::string_view bytes, const std::string& query) {
  const std::string text = support::decode_lossy(bytes);
  std::uint64_t number = 1;
  for (std::size_t at = 0; at < text.size(); ++number) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto found = lower_case_text(line).find(query); found != std::string::npos) {
      std::string_view shown = support::trim_white_space(line);
      std::size_t cut = 0;
      for (std::size_t chars = 0; chars < preview_chars && cut < shown.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(shown[cut]);
        cut += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      }
      return LineHit{number, found + 1, std::string(shown.substr(0, std::min(cut, shown.size())))};
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<LineHit> hit(std::string_view bytes, std::string_view query) {
  bool stopped = false;
  auto found = first_line_hit(bytes, LineSearch{query, preview_chars, nullptr}, stopped);
  EXPECT_FALSE(stopped);
  return found;
}

TEST(ContentMatch, FindsTheSameLineAsDecodingAndLowerCasingEveryLine) {
  const std::string filler(37, 'x');
  struct Case {
    std::string text;
    std::string query;
  };
  const Case cases[] = {
      {"alpha\nBeta Needle here\nneedle", "needle"},
      {filler + "\n" + filler + "NeEdLe", "needle"},
      {filler + filler + "need\nle needle", "needle"},
      // Another byte after the match in its line, before it, in an earlier line.
      {filler + " needle caf\xC3\xA9\n", "needle"},
      {filler + " caf\xC3\xA9 needle\n", "needle"},
      {"caf\xC3\xA9\n" + filler + "needle", "needle"},
      // Lower-casing turns some other characters into ASCII or changes their length.
      {filler + "\n\xE2\x84\xAA" "elvin", "kelvin"},
      {filler + "\xC4\xB0stanbul needle\nneedle", "needle"},
      {filler + "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      // Bytes that are not UTF-8 read as U+FFFD.
      {filler + "\xFF needle \xE2\x82\n", "needle"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"line one\r\nsecond NEEDLE\r\n", "needle"},
      {"   padded needle   \r", "needle"},
      {"a\rb needle", "a\rb"},
      {"tail needle", "needle"},
      {"ne", "needle"},
      {"", "needle"},
      {std::string(5000, 'y') + "Z", "yz"},
      {"_", "_"},
      {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit(c.text, c.query), reference_hit(c.text, c.query)) << c.text << " / " << c.query;
  }
}

TEST(ContentMatch, AgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(23);
  const std::vector<std::string> pieces{"a", "b", "A", "B", "ab", "AB", "\n", "\r\n", " ", "\xC3\xA9", "\xFF", "\t"};
  const std::vector<std::string> queries{"ab", "ba", "aab", "b a", "a\xC3\xA9", "bb"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) {
      // Mostly ASCII, as files are.
      const auto pick = random() % 100 < 97 ? random() % 9 : random() % pieces.size();
      text += pieces[pick];
    }
    const auto& query = queries[random() % queries.size()];
    ASSERT_EQ(hit(text, query), reference_hit(text, query)) << ::testing::PrintToString(text) << " / " << query;
  }
}

TEST(ContentMatch, MatchesMixedTextWithUnicodeCaseFolding) {
  const std::string ascii_lines = "plain line one\nplain line two\n";
  struct Case {
    std::string text;
    std::string query;
    std::optional<LineHit> expected;
  };
  const std::vector<Case> cases = {
      // An ASCII query in a line that is not ASCII: the column counts bytes before it.
      {ascii_lines + "caf\xC3\xA9 Needle\n", "needle", LineHit{3, 7, "caf\xC3\xA9 Needle"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\nneedle", "needle", LineHit{2, 1, "needle"}},
      // A capital that lower-cases into more bytes moves the column.
      {"\xC8\xBA needle", "needle", LineHit{1, 5, "\xC8\xBA needle"}},
      // A query that is not ASCII, in either case in the text.
      {ascii_lines + "Voil\xC3\x80 le caf\xC3\x89", "caf\xC3\xA9", LineHit{3, 11, "Voil\xC3\x80 le caf\xC3\x89"}},
      {"\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x83", LineHit{1, 1,
          "\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3"}},
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       LineHit{1, 1, "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90"}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ok", "\xE6\x9C\xAC\xE8\xAA\x9E", LineHit{1, 4,
          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ok"}},
      {"STRASSE stra\xC3\x9F" "e", "stra\xC3\x9F" "e", LineHit{1, 9, "STRASSE stra\xC3\x9F" "e"}},
      // Only the Kelvin sign and the capital I with dot lower-case into ASCII.
      {ascii_lines + "7 \xE2\x84\xAA" "elvin", "kelvin", LineHit{3, 3, "7 \xE2\x84\xAA" "elvin"}},
      {"ma\xE2\x84\xAA" "e", "make", LineHit{1, 1, "ma\xE2\x84\xAA" "e"}},
      {"P\xC4\xB0", "pi", LineHit{1, 1, "P\xC4\xB0"}},
      {"P\xC4\xB0X", "pix", std::nullopt},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", LineHit{1, 1, "\xC4\xB0stanbul"}},
      {"k and i", "ki", std::nullopt},
      {"\xE2\x84\xAA\xC4\xB0", "ki", LineHit{1, 1, "\xE2\x84\xAA\xC4\xB0"}},
      // A raw match broken by a byte that is not UTF-8, then one beside such a byte.
      {"nee\xFF" "dle\nneedle \xFF", "needle", LineHit{2, 1, "needle \xEF\xBF\xBD"}},
      // A query that spans lines is in none.
      {"\xC3\xA9 \xC3\xA9\n\xC3\xA9", "\xC3\xA9\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit(c.text, c.query), c.expected) << c.text << " / " << c.query;
    EXPECT_EQ(hit(c.text, c.query), reference_hit(c.text, c.query)) << c.text << " / " << c.query;
  }
}

// The search relies on it: every other character lower-cases into text
// without ASCII, so a line holds an ASCII query only through its own bytes
// or these two.
TEST(ContentMatch, OnlyTwoCharactersLowerCaseIntoAscii) {
  std::vector<std::string> into_ascii;
  for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    // Lower-casing leaves every other character as it is.
    if (!u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_CHANGES_WHEN_LOWERCASED)) continue;
    std::string character;
    if (code < 0x800) {
      character = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
      character = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      character = {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    const std::string lowered = lower_case_text(character);
    if (std::any_of(lowered.begin(), lowered.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      into_ascii.push_back(character);
    }
  }
  EXPECT_EQ(into_ascii, (std::vector<std::string>{"\xC4\xB0", "\xE2\x84\xAA"}));
}

TEST(ContentMatch, StopsBetweenDecodedLinesWhenCancelled) {
  int asked = 0;
  const std::function<bool()> cancelled = [&] { return ++asked > 1; };
  bool stopped = false;
  const auto found =
      first_line_hit("caf\xC3\xA9\nnothing\nneedle", LineSearch{"needle", preview_chars, &cancelled}, stopped);
  EXPECT_FALSE(found);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace brindlemoor::files
