#include "agent_output/command_execution.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_output/payload_bounds.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;

json command_item(const json& item) { return normalize_command_execution({{"item", item}}, "completed")["item"]; }

TEST(CommandExecution, StatusTokens) {
  const std::vector<std::pair<json, std::string>> cases = {
      {"declined", "declined"},
      {"in progress", "completed"},
      {std::string(33, 'a'), "completed"},
      {7, "completed"},
      {"", "completed"},
      {"in_progress-2", "in_progress-2"},
  };
  for (const auto& [status, expected] : cases) {
    EXPECT_EQ(command_item({{"status", status}})["status"], expected) << status.dump();
  }
  EXPECT_EQ(normalize_command_execution(5, "inProgress"),
            json::parse(R"({"item":{"status":"inProgress","type":"commandExecution"}})"));
}

TEST(CommandExecution, ClipsCommands) {
  auto text = command_item({{"command", std::string(16'385, 'a')}});
  EXPECT_EQ(text["command"].get<std::string>().size(), 16'384u);
  EXPECT_EQ(text["commandTruncated"], true);
  text = command_item({{"command", std::string(16'383, 'a') + "\u00E9"}});
  EXPECT_EQ(text["command"].get<std::string>().size(), 16'383u);

  json forty = json::array();
  for (int i = 0; i < 40; ++i) forty.push_back("x");
  const auto many = command_item({{"command", forty}});
  EXPECT_EQ(many["command"].size(), 32u);
  EXPECT_EQ(many["commandTruncated"], true);
  const auto mixed = command_item({{"command", {"ls", 7, "-l"}}});
  EXPECT_EQ(mixed["command"], json({"ls", "-l"}));
  EXPECT_FALSE(mixed.contains("commandTruncated"));
  const auto first_too_long = command_item({{"command", {std::string(20'000, 'a'), "b"}}});
  EXPECT_EQ(first_too_long["command"], json({std::string(16'384, 'a')}));
  EXPECT_EQ(first_too_long["commandTruncated"], true);
  EXPECT_FALSE(command_item({{"command", 5}}).contains("command"));
}

TEST(CommandExecution, Actions) {
  EXPECT_FALSE(command_item({{"commandActions", {{{"type", "read"}}, 5}}}).contains("commandActions"));
  EXPECT_FALSE(command_item({{"commandActions", {{{"type", ""}}}}}).contains("commandActions"));
  EXPECT_EQ(command_item({{"command_actions", {{{"type", "read"}, {"command", "cat a"}}}}})["commandActions"],
            json::parse(R"([{"command":"cat a","type":"read"}])"));
  EXPECT_FALSE(
      command_item({{"commandActions", 3}, {"command_actions", {{{"type", "read"}}}}}).contains("commandActions"));
}

TEST(CommandExecution, ExitCodeDurationAndOutput) {
  EXPECT_FALSE(command_item({{"exitCode", "0"}, {"exit_code", 0}}).contains("exitCode"));
  EXPECT_EQ(command_item({{"exit_code", 2}})["exitCode"], 2);
  EXPECT_EQ(command_item({{"exitCode", 2.5}, {"duration_ms", 12}})["exitCode"], 2.5);
  EXPECT_EQ(command_item({{"duration_ms", 12}})["durationMs"], 12);

  EXPECT_FALSE(command_item({{"aggregatedOutput", nullptr}, {"output", "x"}}).contains("aggregatedOutput"));
  const auto output = command_item({{"output", std::string(200'000, 'o')}});
  EXPECT_EQ(output["outputBytes"], 200'000);
  EXPECT_EQ(output["aggregatedOutput"].get<std::string>().size(), 131'072u);
  EXPECT_EQ(output["outputTruncated"], true);
  EXPECT_FALSE(command_item({{"output", "short"}}).contains("outputTruncated"));
  EXPECT_EQ(command_item({{"cwd", std::string(5'000, 'c')}})["cwdTruncated"], true);
}

TEST(PayloadBounds, ClipTextAtBoundary) {
  EXPECT_EQ(clip_text_at_boundary("abc", 3).text, "abc");
  EXPECT_FALSE(clip_text_at_boundary("abc", 3).clipped);
  const auto cut = clip_text_at_boundary("ab\u00E9", 3);
  EXPECT_EQ(cut.text, "ab");
  EXPECT_TRUE(cut.clipped);
}

}  // namespace
}  // namespace brindlemoor::agent_output
