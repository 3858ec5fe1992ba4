#include "personal_agents/turns/tool_activity.hpp"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::tool_activity_test {

using nlohmann::json;

const json agent = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"name", "Ada"}};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ToolActivity, TextsAreCutByCharactersAndSaySo) {
  const std::string marker = "\n\u2026 truncated";
  EXPECT_EQ(marker.size(), 14U);
  EXPECT_EQ(truncate_chars(repeated("\u00e9", 3), 3), repeated("\u00e9", 3));
  EXPECT_EQ(truncate_chars(repeated("\u00e9", 4), 3), repeated("\u00e9", 3) + marker);
  EXPECT_EQ(value_text("plain"), "plain");
  EXPECT_EQ(value_text(nullptr), "null");
  EXPECT_EQ(value_text(json{{"b", 1}, {"a", "x y"}}), R"({"a":"x y","b":1})");
  EXPECT_EQ(value_text(repeated("x", 12'001)), repeated("x", 12'000) + marker);
}

TEST(ToolActivity, ReportsWithoutACallIdMakeNoRow) {
  for (const json& update : {json{{"toolCallId", ""}}, json{{"title", "Read"}}, json{{"toolCallId", 7}}, json()}) {
    EXPECT_FALSE(build_tool_activity(std::nullopt, update, agent)) << update;
  }
}

TEST(ToolActivity, LaterReportsKeepTheRowAndItsTitleAndTakeTheNewState) {
  const auto first = build_tool_activity(
      std::nullopt, {{"toolCallId", "call-1"}, {"title", "Read notes"}, {"status", "in_progress"}, {"kind", "read"}},
      agent);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["role"], "activity");
  EXPECT_EQ((*first)["text"], "Read notes");
  EXPECT_EQ((*first)["authorName"], "Ada");
  EXPECT_EQ((*first)["tool"]["id"], "call-1");
  EXPECT_EQ((*first)["tool"]["status"], "in_progress");
  EXPECT_FALSE((*first)["tool"].contains("output"));

  const auto second = build_tool_activity(first, {{"toolCallId", "call-1"}, {"status", "completed"}}, agent);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["id"], (*first)["id"]);
  EXPECT_EQ((*second)["createdAt"], (*first)["createdAt"]);
  EXPECT_EQ((*second)["text"], "Read notes");
  EXPECT_EQ((*second)["tool"]["status"], "completed");
  EXPECT_EQ((*second)["tool"]["kind"], "read");
  EXPECT_TRUE((*second)["tool"]["updatedAt"].is_string());

  const auto untitled = build_tool_activity(std::nullopt, {{"toolCallId", "call-2"}, {"title", ""}}, agent);
  EXPECT_EQ((*untitled)["text"], "Tool activity");
}

TEST(ToolActivity, EachMemberIsBoundedAndOutputComesFromContentBeforeRawOutput) {
  const std::string marker = "\n\u2026 truncated";
  struct Case {
    std::string name;
    json update;
    std::string member;  // of the row, or of `tool` when it starts with "tool."
    json expected;
  };
  const Case cases[] = {
      {"long title", {{"title", repeated("t", 2'001)}}, "text", repeated("t", 2'000) + marker},
      {"title at the limit", {{"title", repeated("t", 2'000)}}, "text", repeated("t", 2'000)},
      {"long id", {{"toolCallId", repeated("i", 513)}}, "tool.id", repeated("i", 512) + marker},
      {"long status", {{"status", repeated("s", 65)}}, "tool.status", repeated("s", 64) + marker},
      {"object input", {{"rawInput", {{"path", "a.md"}}}}, "tool.input", R"({"path":"a.md"})"},
      {"text input", {{"rawInput", "ls -la"}}, "tool.input", "ls -la"},
      {"raw output", {{"rawOutput", {1, 2}}}, "tool.output", "[1,2]"},
      {"diff without old text",
       {{"content", {{{"type", "diff"}, {"path", "a.md"}, {"newText", "new"}}}}, {"rawOutput", "raw"}},
       "tool.output",
       "a.md\nBefore:\nnull\nAfter:\nnew"},
      {"diff and text",
       {{"content",
         {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "one"}}}},
          {{"type", "diff"}, {"path", "b"}, {"oldText", "o"}, {"newText", "n"}}}}},
       "tool.output",
       "one\n\nb\nBefore:\no\nAfter:\nn"},
      {"content of other kinds", {{"content", {{{"type", "terminal"}}}}, {"rawOutput", "raw"}}, "tool.output", nullptr},
  };
  for (const auto& test : cases) {
    json update = test.update;
    if (!update.contains("toolCallId")) update["toolCallId"] = "call";
    const auto row = build_tool_activity(std::nullopt, update, agent);
    ASSERT_TRUE(row) << test.name;
    const json& holder = test.member.starts_with("tool.") ? (*row)["tool"] : *row;
    const std::string key = test.member.starts_with("tool.") ? test.member.substr(5) : test.member;
    EXPECT_EQ(holder.contains(key) ? holder[key] : json(), test.expected) << test.name;
  }

  // Pieces are gathered only until they reach 12,000 bytes.
  const json big_piece = {{"type", "content"}, {"content", {{"type", "text"}, {"text", repeated("a", 12'000)}}}};
  const json later = {{"type", "content"}, {"content", {{"type", "text"}, {"text", "later"}}}};
  const auto row = build_tool_activity(std::nullopt, {{"toolCallId", "c"}, {"content", {big_piece, later}}}, agent);
  EXPECT_EQ((*row)["tool"]["output"], repeated("a", 12'000));
}

TEST(ToolActivity, TheOpenCallIsTheFirstNotYetFinished) {
  auto row = [](json tool) { return json{{"tool", std::move(tool)}}; };
  ToolActivities activities = {{"a", row({{"status", "completed"}})}, {"b", row({{"status", "failed"}})}};
  EXPECT_EQ(find_open_tool_activity(activities), nullptr);
  activities["c"] = row({{"status", "pending"}});
  activities["d"] = row(json::object());
  ASSERT_NE(find_open_tool_activity(activities), nullptr);
  EXPECT_EQ(*find_open_tool_activity(activities), activities["c"]);
}

}  // namespace brindlemoor::personal_agents::tool_activity_test
