#include "agents/models/model_listing.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

using Models = std::vector<std::string>;

TEST(ModelListingTest, StripsEscapeSequences) {
  EXPECT_EQ(strip_ansi_from_cli_output("\x1b[1;32mopenai/gpt\x1b[0m\n\x1b(Bx\x1b"), "openai/gpt\nBx");
  EXPECT_EQ(strip_ansi_from_cli_output("a\x1b]b\tc\x1b[12;"), "ab\tc");
  EXPECT_EQ(strip_ansi_from_cli_output("\x1b\u00e9z"), "z");
}

TEST(ModelListingTest, SplitsCleanTrimmedLines) {
  EXPECT_EQ(model_listing_lines(" a \r\n\x1b[2mb\x1b[0m\n\nc"), (Models{"a", "b", "", "c"}));
}

TEST(ModelListingTest, LineListsKeepSortedProviderModels) {
  const auto lines = model_listing_lines(
      "\x1b[1mAvailable models\x1b[0m\nzeta/one\nnoslash\nab\nx/y z\n\x1b[32mopenai/gpt-5\x1b[0m\nzeta/one\na/b\n");
  EXPECT_EQ(parse_line_models(lines), (Models{"a/b", "openai/gpt-5", "zeta/one"}));
}

TEST(ModelListingTest, TextTablesOfEachKind) {
  const auto cursor = model_listing_lines("Loading\nAvailable models\n\ngpt-5 - GPT-5 (current)\nsonnet-4 - Sonnet 4\nplain\n");
  EXPECT_EQ(parse_text_table_models(AgentKind::Cursor, cursor), (Models{"gpt-5", "sonnet-4"}));
  const auto grok = model_listing_lines("- early\nAvailable Models:\n- grok-4 (default)\n* grok-code\n-\nnote\n");
  EXPECT_EQ(parse_text_table_models(AgentKind::GrokBuild, grok), (Models{"grok-4", "grok-code"}));
  const auto agy = model_listing_lines("gemini-3\tGemini 3\nheader\nflash\tFast\n");
  EXPECT_EQ(parse_text_table_models(AgentKind::Antigravity, agy), (Models{"gemini-3", "flash"}));
  const auto command_code =
      model_listing_lines("Available models:\nalpha  Alpha model\nbeta Beta\ngamma   Gamma\nPass the full ID\ndelta  D\n");
  EXPECT_EQ(parse_text_table_models(AgentKind::CommandCode, command_code), (Models{"alpha", "gamma"}));
  const auto pi = model_listing_lines("provider  model  context  max-out\nanthropic  sonnet  200K  64K\nshort line x\n");
  EXPECT_EQ(parse_text_table_models(AgentKind::Pi, pi), (Models{"anthropic/sonnet"}));
}

TEST(ModelListingTest, JsonLinesOfOhMyPi) {
  const auto lines = model_listing_lines(
      "not json\n{\"other\":1}\n{\"models\":[{\"id\":\"m\",\"provider\":\"p\"},{\"id\":\"n\"}]}\n"
      "{\"models\":[{\"id\":\"late\",\"provider\":\"p\"}]}\n");
  EXPECT_EQ(parse_json_line_models(lines), (Models{"p/m"}));
  EXPECT_EQ(parse_json_line_models(model_listing_lines("[]\n")), Models{});
}

TEST(ModelListingTest, DroidHelpBetweenItsHeadings) {
  const auto lines = model_listing_lines(
      "Usage: droid exec\nclaude-early  ignored\nAvailable Models:\nHeading:\n  gpt-5  GPT\n  gpt-5  again\n"
      "  sonnet  (default)\nOptions:\n  late  x\nModel details:\n");
  EXPECT_EQ(parse_droid_help_models(lines), (Models{"Heading:", "gpt-5", "sonnet"}));
  EXPECT_EQ(parse_droid_help_models(model_listing_lines("Available Models:\nm1\nModel details:\nm2\n")), Models{"m1"});
}

}  // namespace
}  // namespace brindlemoor::agents
