#include "lsp/common/lsp_records.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

json range_json(std::int64_t start_line, std::int64_t start_character, std::int64_t end_line,
                std::int64_t end_character) {
  return {{"start", {{"line", start_line}, {"character", start_character}}},
          {"end", {{"line", end_line}, {"character", end_character}}}};
}

TEST(LspRange, ChecksBoundsAndOrder) {
  EXPECT_TRUE(validate_lsp_position({1'000'000, 1'000'000}));
  EXPECT_EQ(validate_lsp_position({1'000'001, 0}), std::unexpected(std::string("LSP position is out of bounds")));
  EXPECT_TRUE(validate_lsp_range({{2, 5}, {2, 5}}));
  EXPECT_TRUE(validate_lsp_range({{1, 9}, {2, 0}}));
  EXPECT_EQ(validate_lsp_range({{2, 6}, {2, 5}}), std::unexpected(std::string("LSP range is invalid")));
  EXPECT_EQ(validate_lsp_range({{0, 0}, {0, 1'000'001}}), std::unexpected(std::string("LSP range is invalid")));

  EXPECT_EQ(read_checked_lsp_range(range_json(1, 2, 3, 4)), (LspRange{{1, 2}, {3, 4}}));
  for (const auto& refused : {range_json(-1, 0, 0, 0), range_json(3, 0, 1, 0), range_json(0, 0, 4294967296, 0),
                              json{{"start", {{"line", 0}}}, {"end", {{"line", 0}, {"character", 0}}}},
                              json{{"start", {{"line", 0.5}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}},
                              json::array()}) {
    EXPECT_FALSE(read_checked_lsp_range(refused)) << refused;
  }
  EXPECT_EQ(lsp_range_to_json({{1, 2}, {3, 4}}).dump(),
            R"({"end":{"character":4,"line":3},"start":{"character":2,"line":1}})");
}

TEST(LspTextEdit, DecodesOnlyCheckedRangesAndCutsTheNewText) {
  auto edit = decode_lsp_text_edit({{"range", range_json(0, 0, 0, 3)}, {"newText", "abc"}});
  ASSERT_TRUE(edit);
  EXPECT_FALSE(edit->cut);
  EXPECT_EQ(lsp_text_edit_to_json(edit->edit).dump(),
            R"({"newText":"abc","range":{"end":{"character":3,"line":0},"start":{"character":0,"line":0}}})");

  auto long_edit = decode_lsp_text_edit({{"range", range_json(0, 0, 0, 0)}, {"newText", std::string(2'097'153, 'x')}});
  ASSERT_TRUE(long_edit);
  EXPECT_TRUE(long_edit->cut);
  EXPECT_EQ(long_edit->edit.new_text.size(), 2'097'152U);

  EXPECT_FALSE(decode_lsp_text_edit({{"range", range_json(1'000'001, 0, 1'000'001, 0)}, {"newText", ""}}));
  EXPECT_FALSE(decode_lsp_text_edit({{"range", range_json(0, 0, 0, 0)}, {"newText", 5}}));
  EXPECT_FALSE(decode_lsp_text_edit({{"newText", ""}}));
}

TEST(LspDiagnostic, DecodingClampsSeverityAndLinesAndTakesOnlyStringCodes) {
  struct Case {
    json severity;
    std::uint8_t expected;
  };
  for (const auto& [severity, expected] : std::vector<Case>{{0, 1}, {7, 4}, {2, 2}, {nullptr, 1}, {"3", 1}, {-2, 1}}) {
    json value = {{"range", range_json(0, 0, 0, 1)}, {"message", "m"}};
    if (!severity.is_null()) value["severity"] = severity;
    EXPECT_EQ(decode_lsp_diagnostic(value)->severity, expected) << severity;
  }

  auto numeric_code = decode_lsp_diagnostic(
      {{"range", range_json(5'000'000'000, 0, 0, 0)}, {"message", "m"}, {"code", 2322}, {"source", "Pyright"}});
  ASSERT_TRUE(numeric_code);
  EXPECT_EQ(lsp_diagnostic_to_json(*numeric_code).dump(),
            R"({"code":null,"message":"m","range":{"end":{"character":0,"line":0},)"
            R"("start":{"character":0,"line":4294967295}},"severity":1,"source":"Pyright"})");

  auto long_texts = decode_lsp_diagnostic({{"range", range_json(0, 0, 0, 0)},
                                           {"message", std::string(9000, 'm')},
                                           {"code", std::string(300, 'c')}});
  ASSERT_TRUE(long_texts);
  EXPECT_EQ(long_texts->message.size(), 8192U);
  EXPECT_EQ(long_texts->code->size(), 256U);
  EXPECT_EQ(long_texts->text_size(), 8192U + 256U);

  EXPECT_FALSE(decode_lsp_diagnostic({{"range", range_json(-1, 0, 0, 0)}, {"message", "m"}}));
  EXPECT_FALSE(decode_lsp_diagnostic({{"range", range_json(0, 0, 0, 0)}}));
  EXPECT_FALSE(decode_lsp_diagnostic("m"));
}

TEST(MarkupText, TakesStringsAndValueMembersOnly) {
  EXPECT_EQ(markup_text("plain"), "plain");
  EXPECT_EQ(markup_text({{"kind", "markdown"}, {"value", "**x**"}}), "**x**");
  EXPECT_FALSE(markup_text(5));
  EXPECT_FALSE(markup_text({{"kind", "markdown"}}));
  EXPECT_FALSE(markup_text({{"value", 1}}));
}

TEST(CutText, NeverSplitsACharacter) {
  EXPECT_EQ(cut_text("a\xC3\xA9", 2).text, "a");
  EXPECT_TRUE(cut_text("a\xC3\xA9", 2).cut);
  EXPECT_FALSE(cut_text("abc", 3).cut);
}

}  // namespace
}  // namespace brindlemoor::lsp
