#include "personal_agents/turns/chat_transcript.hpp"

#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/tool_activity.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::chat_transcript_test {

using nlohmann::json;

json row(int number) { return {{"id", "row-" + std::to_string(number)}, {"role", "user"}, {"text", "message"}}; }

class ChatTranscript : public ::testing::Test {
 protected:
  std::vector<json> read(const std::string& text) {
    EXPECT_TRUE(platform::write_file_bytes(path, text));
    auto rows = read_chat_transcript(path);
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(std::vector<json>{});
  }

  testing::TempDir dir;
  std::filesystem::path path = dir / "chat.jsonl";
};

TEST_F(ChatTranscript, AMissingTranscriptIsAnEmptyConversationAndAFolderIsUnreadable) {
  EXPECT_EQ(read_chat_transcript(path), AgentResult<std::vector<json>>(std::vector<json>{}));
  std::filesystem::create_directory(path);
  EXPECT_EQ(read_chat_transcript(path),
            AgentResult<std::vector<json>>(std::unexpected(std::string("The conversation could not be read."))));
}

TEST_F(ChatTranscript, OnlyTheLastFourHundredRowsAreShown) {
  std::string text;
  for (int number = 0; number < 900; ++number) text += row(number).dump() + "\n";
  const auto rows = read(text);
  ASSERT_EQ(rows.size(), 400U);
  EXPECT_EQ(rows.front(), row(500));
  EXPECT_EQ(rows.back(), row(899));
}

TEST_F(ChatTranscript, ALongTranscriptIsReadFromItsLastTwoMebibytesWithoutTheCutLine) {
  // 384 lines of 8 KiB: 3 MiB. One short row more moves the tail's start
  // 100 bytes into line 128, whose rest is valid JSON on its own.
  constexpr std::size_t line_bytes = 8'192;
  const auto line = [&](json value, std::string_view indent = "") {
    value["text"] = "";
    const std::size_t used = indent.size() + value.dump().size() + 1;
    value["text"] = std::string(line_bytes - used, 'x');
    return std::string(indent) + value.dump() + "\n";
  };
  std::string text;
  for (int number = 0; number < 384; ++number) {
    text += number == 128 ? line(json{{"id", "cut"}}, std::string(100, ' ')) : line(row(number));
  }
  ASSERT_EQ(text.size(), 3U * 1'048'576U);
  const std::string last = row(384).dump() + std::string(100 - row(384).dump().size() - 1, ' ') + "\n";
  text += last;
  const auto rows = read(text);
  ASSERT_EQ(rows.size(), 256U);
  EXPECT_EQ(rows.front()["id"], "row-129");
  EXPECT_EQ(rows.back(), row(384));
}

TEST_F(ChatTranscript, BrokenLinesAreSkippedAndToolReportsFoldIntoTheirFirstPlace) {
  const json first_report = {{"id", "act"}, {"role", "activity"}, {"text", "Read"}, {"tool", {{"status", "pending"}}}};
  const json last_report = {{"id", "act"}, {"role", "activity"}, {"text", "Read"}, {"tool", {{"status", "completed"}}}};
  const json plain_with_same_id = {{"id", "act"}, {"role", "user"}, {"text", "no tool"}};
  const std::string text = row(1).dump() + "\n" + first_report.dump() + "\n{\"id\": \"broken\n\n" + row(2).dump() +
                           "\n" + last_report.dump() + "\n" + plain_with_same_id.dump() + "\n" + R"({"id":"half)";
  EXPECT_EQ(read(text), (std::vector<json>{row(1), last_report, row(2), plain_with_same_id}));
}

TEST_F(ChatTranscript, AToolCallReportedTwiceReadsAsOneRowAtItsFirstPlace) {
  const json agent = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"name", "Ada"}};
  const auto first = build_tool_activity(
      std::nullopt, {{"toolCallId", "call-1"}, {"title", "Read notes"}, {"status", "in_progress"}}, agent);
  const auto last = build_tool_activity(first, {{"toolCallId", "call-1"}, {"status", "completed"}}, agent);
  ASSERT_TRUE(first && last);
  for (const json& written : {*first, row(1), *last, row(2)}) ASSERT_TRUE(append_chat_row(path, written));
  const auto rows = read_chat_transcript(path);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3U);
  EXPECT_EQ((*rows)[0]["id"], (*first)["id"]);
  EXPECT_EQ((*rows)[0]["text"], "Read notes");
  EXPECT_EQ((*rows)[0]["tool"]["status"], "completed");
  EXPECT_EQ((*rows)[1], row(1));
  EXPECT_EQ((*rows)[2], row(2));
}

}  // namespace brindlemoor::personal_agents::chat_transcript_test
