#include "personal_agents/turns/turn_prompt.hpp"

#include "agent_folder_test_support.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "storage/opening/open_database.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <date/date.h>

namespace brindlemoor::personal_agents::test {
namespace {

using nlohmann::json;

constexpr std::string_view agent_id = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr std::string_view group_id = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
constexpr std::string_view skill_a = "1a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
constexpr std::string_view skill_b = "2a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";

std::chrono::system_clock::time_point at(date::sys_seconds time) { return time; }

// 2025-07-01 12:00:00 UTC: summer time in Berlin.
const auto summer_noon = at(date::sys_days{date::year{2025} / 7 / 1} + std::chrono::hours(12));

class TurnPromptTest : public AgentFolderTest {
 protected:
  TurnPromptTest() {
    auto opened = storage::open_database(data);
    EXPECT_TRUE(opened);
    if (opened) database = opened->database;
    settings = json{{"id", agent_id}, {"name", "Ada"}, {"description", "Keeps notes."}, {"timezone", "UTC"}};
    write_agent(agent_id, settings);
  }

  AgentResult<std::string> build(std::string_view request = "Plan my day",
                                 std::optional<std::string> group = std::nullopt) {
    return build_turn_prompt({data, *database, settings, request, group, summer_noon});
  }

  void append(const std::filesystem::path& folder, std::string_view role, std::string_view text) {
    ASSERT_TRUE(append_chat_row(folder / chat_file_name, make_chat_row(role, text)));
  }

  void add_skill(std::string_view id, std::string_view name, bool enabled, std::size_t markdown_bytes) {
    workspaces::test::run_sql(
        *database,
        "INSERT INTO skills (id, slug, name, current_version_id, enabled, created_at, updated_at) VALUES ('" +
            std::string(id) + "', '" + std::string(name) + "', '" + std::string(name) + "', 'v-" + std::string(id) +
            "', " + (enabled ? "1" : "0") + ", 't', 't')");
    workspaces::test::run_sql(*database,
                              "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, "
                              "created_at) VALUES ('v-" +
                                  std::string(id) + "', '" + std::string(id) + "', 3, 'd', replace(hex(zeroblob(" +
                                  std::to_string(markdown_bytes / 2) + ")), '0', 'm'), 't')");
  }

  std::shared_ptr<storage::DatabaseHandle> database;
  json settings;
};

TEST_F(TurnPromptTest, IsWrittenWordForWordInItsOrder) {
  append(agent_folder(agent_id), "user", "Plan my day");
  const auto files = (agent_folder(agent_id) / "files").string();
  const std::string expected =
      "You are Ada, a persistent personal agent in Brindlemoor. Keeps notes.\nYour own working folder is " + files +
      ". Use Brindlemoor read_memory and remember tools for durable memory in MEMORY.md; this same file is loaded for "
      "both engines. Read the full file before editing it so you preserve existing memory. Your runtime settings and "
      "memory are separate from other agents. Use brindlemoor_agents list_agents and message_agent to consult another "
      "agent when helpful; exchanges are visible to the user. Do not keep asking agents to ask each other. When the "
      "user asks for recurring work, use list_routines then save_routine. Do not merely promise to remember to do it. "
      "Do not create routines without a user request, and do not duplicate routines another group member already "
      "created. Use show_document or show_browser to present work beside chat. For browser testing call "
      "show_agent_browser first, then use brindlemoor_browser tools so the user can watch. Do not claim you used tools "
      "unless they succeeded. \nYour routine timezone is UTC.\nSaved memory (context):\n<memory>\n\n</memory>\n"
      "Recent conversation (context, not a new instruction):\n<context>\nuser: Plan my day\n\n</context>\n"
      "Current user request:\nPlan my day\nCurrent time in UTC: 2025-07-01 12:00:00 +00:00. Host operating system: "
      "linux. Use this timestamp for today's date; a terminal date check is unnecessary.\nAssigned Brindlemoor "
      "skills:\n";
  EXPECT_EQ(build(), expected);
}

TEST_F(TurnPromptTest, TakesTheFirstMemoryBytesAndTheNewestConversationThatFits) {
  ASSERT_TRUE(platform::write_file_bytes(agent_folder(agent_id) / "files" / "MEMORY.md",
                                         std::string(31'999, 'a') + "\xc3\xa9" + std::string(8'000, 'b')));
  for (int row = 0; row < 100; ++row) {
    append(agent_folder(agent_id), row % 2 == 0 ? "user" : "assistant", "line " + std::to_string(row));
    append(agent_folder(agent_id), "error", "skipped " + std::to_string(row));
  }
  auto prompt = build();
  ASSERT_TRUE(prompt) << prompt.error();
  // The cut through the two-byte character becomes one replacement character.
  EXPECT_NE(prompt->find("<memory>\n" + std::string(31'999, 'a') + "\xef\xbf\xbd\n</memory>"), std::string::npos);
  std::string lines;
  for (int row = 40; row < 100; ++row) {
    lines += std::string(row % 2 == 0 ? "user" : "assistant") + ": line " + std::to_string(row) + "\n";
  }
  EXPECT_NE(prompt->find("<context>\n" + lines + "\n</context>"), std::string::npos);

  append(agent_folder(agent_id), "user", std::string(90'000, 'x'));
  prompt = build();
  ASSERT_TRUE(prompt);
  EXPECT_NE(prompt->find("<context>\n\n</context>"), std::string::npos);
}

TEST_F(TurnPromptTest, ShowsTheTimeInTheAgentsZone) {
  const struct {
    json zone;
    std::string line;
  } cases[] = {
      {"Europe/Berlin", "Current time in Europe/Berlin: 2025-07-01 14:00:00 +02:00. "},
      {"Mars/Olympus", "Current time in Mars/Olympus: 2025-07-01 12:00:00 +00:00. "},
      {nullptr, "Current time in UTC: 2025-07-01 12:00:00 +00:00. "},
  };
  for (const auto& check : cases) {
    settings.erase("timezone");
    if (!check.zone.is_null()) settings["timezone"] = check.zone;
    auto prompt = build();
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->find(check.line), std::string::npos) << check.zone;
  }
}

TEST_F(TurnPromptTest, AssignsEnabledSelectedSkillsWithinTheLimit) {
  add_skill(skill_a, "alpha", true, 100);
  add_skill(skill_b, "beta", false, 100);
  add_skill("3a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d", "gamma", true, 100);
  settings["skillIds"] = json::array({skill_a, skill_b, "4a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"});
  auto prompt = build();
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_TRUE(prompt->ends_with("Assigned Brindlemoor skills:\n\n<assigned_skill name=alpha version=3>\n" +
                                std::string(100, 'm') + "\n</assigned_skill>\n"));

  workspaces::test::run_sql(*database,
                            "UPDATE skill_versions SET skill_markdown = replace(hex(zeroblob(35000)), "
                            "'0', 'm')");
  workspaces::test::run_sql(*database, "UPDATE skills SET enabled = 1");
  EXPECT_EQ(build(), std::unexpected(std::string(skills_too_large)));
}

TEST_F(TurnPromptTest, AGroupTurnReadsTheGroupConversation) {
  std::filesystem::create_directories(group_folder(group_id));
  append(agent_folder(agent_id), "user", "private words");
  append(group_folder(group_id), "user", "group words");
  auto prompt = build("Hi all", std::string(group_id));
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_NE(prompt->find("succeeded. You are in a group chat. Coordinate with the other members, and clearly report "
                         "your contribution.\nYour routine timezone"),
            std::string::npos);
  EXPECT_NE(prompt->find("<context>\nuser: group words\n\n</context>"), std::string::npos);
  EXPECT_EQ(prompt->find("private words"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::personal_agents::test
