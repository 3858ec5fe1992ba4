#include "files/content_match.hpp"

#include "files/search_scoring.hpp"
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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
