#include "agents/models/cli_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::agents {
namespace {

TEST(CleanCliOutput, DropsEscapeSequencesAndControlCharactersButKeepsLineEnds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\x1b[1;32m--json\x1b[0m", "--json"},
      {"a\x1b"
       "7b",
       "ab"},                    // ESC and the one character after it
      {"a\x1b[12;3", "a"},       // a sequence the text ends inside
      {"a\x1b\xc3\xa9z", "az"},  // ESC and a two-byte character
      {"one\r\ntwo\tthree\x07\x7f", "one\r\ntwothree"},
      {"x\xc2\x85y\xc2\xa0z", "xy\xc2\xa0z"},  // U+0085 is a control character, U+00A0 is not
      {"  \n padded \n ", "padded"},
      {"\x1b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_cli_output(c.in), c.out) << c.in;
}

TEST(CleanCliOutput, StopsCopyingOnceThePassesItsBound) {
  const std::string long_text = std::string(70'000, 'a');
  EXPECT_EQ(clean_cli_output(long_text).size(), max_clean_cli_output_bytes + 1);
  // The character that crosses the bound stays whole.
  const std::string crossing = std::string(max_clean_cli_output_bytes - 1, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(clean_cli_output(crossing), std::string(max_clean_cli_output_bytes - 1, 'a') + "\xc3\xa9");
}

TEST(SanitizeCliLabel, DropsControlCharactersAndKeepsAThousandCharacters) {
  EXPECT_EQ(sanitize_cli_label("Claude\x1b Code\n"), "Claude Code");
  EXPECT_EQ(sanitize_cli_label(" Pi "), " Pi ");
  std::string many;
  for (int i = 0; i < 1'200; ++i) many += "\xc3\xa9";
  EXPECT_EQ(sanitize_cli_label(many).size(), 2'000U);
}

TEST(ExtractCliVersion, ReadsTheFirstPieceThatLooksLikeAVersion) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"codex-cli 0.45.0", "0.45.0"},
      {"2.0.14 (Claude Code)", "2.0.14"},
      {"tool v1.2.3", "v1.2.3"},
      {"version (1.2.3), built", "1.2.3"},
      {"2025.10.02-bd871ac", "2025.10.02-bd871ac"},
      {"GitHub Copilot CLI 1.0.102.", "1.0.102"},  // the sentence's period is not the version's
      {"version 2.1.", "2.1"},
      {"10-4 over", "10-4"},
      {"dev build", "dev build"},  // no piece qualifies: the first line
      {"\n  \nfirst line\nsecond", "first line"},
      {"v.1 1.x 1. .5", "v.1 1.x 1. .5"},  // no piece qualifies: the line
      {std::string(81, 'x'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_cli_version(c.in), c.out) << c.in;
  EXPECT_EQ(extract_cli_version("1." + std::string(100, '2')), "1." + std::string(78, '2'));
}

std::vector<std::string> missing_entries(std::span<const std::string_view> entries, std::string_view help) {
  MarkerCursor cursor{entries};
  std::vector<std::string> missing;
  while (const auto entry = find_next_missing_marker(cursor, help)) missing.emplace_back(*entry);
  return missing;
}

TEST(FindNextMissingMarker, FindsEntriesInTheirUsualSpellings) {
  constexpr std::array<std::string_view, 1> json_entry{"--json"};
  constexpr std::array<std::string_view, 1> format_entry{"--output-format"};
  constexpr std::array<std::string_view, 1> model_entry{"--model"};
  const struct {
    std::span<const std::string_view> entries;
    std::string help;
    bool listed;
  } cases[] = {
      {json_entry, "Options: [--json] print JSON", true},
      {json_entry, "(--json), {--json}; --json:", true},
      {format_entry, "--output-format <format>  Output format", true},
      {format_entry, "--output-format<fmt>", true},
      {format_entry, "--output-format-json only", false},
      {format_entry, "--OUTPUT-FORMAT", false},
      {model_entry, "--model=<name>", true},
      {model_entry, "--model-name <name>", false},
      {model_entry, "x--model", false},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_entries(c.entries, c.help).empty(), c.listed) << c.help;
}

TEST(FindNextMissingMarker, YieldsEveryMissingEntryInOrderAndAdvancesPastThem) {
  constexpr std::array<std::string_view, 4> entries{"-p", "--output-format", "--permission-mode", "--model"};
  EXPECT_EQ(missing_entries(entries, "-p, --print\n--model <m>"),
            (std::vector<std::string>{"--output-format", "--permission-mode"}));
  MarkerCursor cursor{entries};
  EXPECT_EQ(find_next_missing_marker(cursor, "-p"), "--output-format");
  EXPECT_EQ(cursor.remaining.size(), 2U);
  EXPECT_EQ(find_next_missing_marker(cursor, "-p --permission-mode --model"), std::nullopt);
  EXPECT_TRUE(cursor.remaining.empty());
}

}  // namespace
}  // namespace brindlemoor::agents
