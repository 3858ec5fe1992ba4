#include "personal_agents/records/agent_deletion.hpp"

#include "personal_agents/records/settings_files.hpp"
#include "schedule_test_support.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_deletion_test {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view ada = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view bob = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";
constexpr std::string_view cid = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
constexpr std::string_view crew = "9b2c6f1e-3d4a-4b5c-8d6e-7f8091a2b3c4";
constexpr std::string_view team = "3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7";

class AgentDeletion : public test::ScheduleTest {
 protected:
  AgentDeletion() {
    write_agent(ada, {{"id", ada}, {"name", "Ada"}});
    write_agent(bob, {{"id", bob}, {"name", "Bob"}});
  }

  void start_turn(std::string_view id) {
    auto workers = service->agent_workers->lock();
    EXPECT_TRUE(workers.insert(id, AgentWorkerRecord{}));
  }
  static json schedule(std::string id, std::string_view kind, std::string_view target) {
    return {{"id", std::move(id)}, {"targetKind", kind}, {"targetId", target}, {"enabled", true}};
  }
  static json ok() { return {{"ok", nullptr}}; }
};

TEST_F(AgentDeletion, AnArchivedAgentIsKeptButRefusedEverywhere) {
  start_turn(ada);
  const auto before = read_text(agent_folder(ada) / "settings.json");
  EXPECT_EQ(run({{"operation", "archive"}, {"id", ada}}), failed("Stop the agent before archiving it."));
  EXPECT_EQ(read_text(agent_folder(ada) / "settings.json"), before);
  service->agent_workers->lock().erase(ada);

  EXPECT_EQ(run({{"operation", "archive"}, {"id", ada}}), ok());
  EXPECT_EQ(read_json(agent_folder(ada) / "settings.json"), json({{"id", ada}, {"name", "Ada"}, {"archived", true}}));
  EXPECT_TRUE(fs::exists(agent_folder(ada) / "files"));
  const auto listed = run({{"operation", "list"}});
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["id"], bob);
  for (const json& request :
       {json{{"operation", "detail"}, {"id", ada}}, json{{"operation", "send"}, {"id", ada}, {"message", "Hello"}},
        json{{"operation", "archive"}, {"id", ada}}, json{{"operation", "delete"}, {"id", ada}}}) {
    EXPECT_EQ(run(request), failed("This agent is archived.")) << request;
  }
  EXPECT_TRUE(fs::exists(agent_folder(ada)));

  // A record that is no object cannot carry the mark: refused, not broken.
  write_agent(bob, json::array({bob}));
  EXPECT_EQ(run({{"operation", "archive"}, {"id", bob}}), failed("The saved settings are invalid."));
  EXPECT_EQ(read_json(agent_folder(bob) / "settings.json"), json::array({bob}));
}

TEST_F(AgentDeletion, DeletingRemovesTheFolderAndTheAgentsSchedules) {
  const json list = json::array(
      {schedule("a1", "agent", ada), schedule("b1", "agent", bob), schedule("a2", "agent", ada), json("kept as is")});
  write_schedules(list);
  {
    std::lock_guard lock(service->presentations->mutex);
    service->presentations->presented[std::string(ada)] = {{"kind", "document"}};
  }
  EXPECT_EQ(run({{"operation", "delete"}, {"id", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"}}), ok());
  EXPECT_FALSE(fs::exists(agent_folder(ada)));
  EXPECT_FALSE(fs::exists(data / "agents" / ("deleting-" + std::string(ada))));
  EXPECT_EQ(schedules(), json::array({list[1], list[3]}));
  EXPECT_FALSE(service->presentations->presented.contains(std::string(ada)));
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}), failed("The saved agent could not be read."));

  // Nothing to change in the schedules: the file stays as it was.
  ASSERT_TRUE(platform::write_file_bytes(schedules_file(), json::array({list[1]}).dump()));
  write_agent(ada, {{"id", ada}});
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}), ok());
  EXPECT_EQ(read_text(schedules_file()), json::array({list[1]}).dump());
}

TEST_F(AgentDeletion, LeavingAGroupKeepsItWithItsSchedulesSwitchedOff) {
  const json pair{
      {"id", crew}, {"name", "Pair"}, {"memberIds", {ada, bob}}, {"updatedAt", "2026-01-01T00:00:00+00:00"}};
  const json trio{{"id", team}, {"name", "Trio"}, {"memberIds", {ada, bob, cid}}};
  write_agent(cid, {{"id", cid}, {"name", "Cid"}});
  write_group(crew, pair);
  write_group(team, trio);
  const json list = json::array({schedule("g1", "group", crew), schedule("g2", "group", team),
                                 schedule("b1", "agent", bob), schedule("a1", "agent", ada)});
  write_schedules(list);

  EXPECT_EQ(run({{"operation", "delete"}, {"id", bob}}), ok());
  auto left = pair;
  left["memberIds"] = json::array({ada});
  left["updatedAt"] = at(std::chrono::minutes(0));
  EXPECT_EQ(read_json(group_folder(crew) / "settings.json"), left);
  EXPECT_EQ(read_json(group_folder(team) / "settings.json")["memberIds"], json::array({ada, cid}));
  auto expected = json::array({list[0], list[1], list[3]});
  expected[0]["enabled"] = false;
  EXPECT_EQ(schedules(), expected);
  EXPECT_FALSE(fs::exists(agent_folder(bob)));
}

TEST_F(AgentDeletion, AnAgentOfARunningGroupIsNotDeleted) {
  write_group(crew, {{"id", crew}, {"name", "Pair"}, {"memberIds", {ada, bob}}});
  write_schedules(json::array({schedule("b1", "agent", bob)}));
  EXPECT_TRUE(service->group_workers->lock().insert(crew, GroupWorkerRecord{}));
  EXPECT_EQ(run({{"operation", "delete"}, {"id", bob}}),
            failed("Stop this agent's group and wait for it to finish before deleting the agent."));
  EXPECT_EQ(read_json(group_folder(crew) / "settings.json")["memberIds"], json::array({ada, bob}));
  EXPECT_EQ(schedules().size(), 1u);
  EXPECT_TRUE(fs::exists(agent_folder(bob) / "settings.json"));

  service->group_workers->lock().erase(crew);
  write_group(team, {{"id", team}, {"name", "Odd"}, {"memberIds", "everyone"}});
  EXPECT_EQ(run({{"operation", "delete"}, {"id", bob}}), failed("The group members are invalid."));
  EXPECT_TRUE(fs::exists(agent_folder(bob) / "settings.json"));
}

TEST_F(AgentDeletion, AFailedWriteBringsEveryFileAndTheFolderBack) {
  const json pair{{"id", crew}, {"name", "Pair"}, {"memberIds", {ada, bob}}};
  const json trio{{"id", team}, {"name", "Trio"}, {"memberIds", {ada, bob, cid}}};
  write_group(crew, pair);
  write_group(team, trio);
  // The schedule file at its size limit: switching the pair's schedule off
  // ("true" to "false") makes it one byte too large to write.
  json list = json::array({schedule("g1", "group", crew), schedule("a1", "agent", ada)});
  list[1]["filler"] = "";
  list[1]["filler"] = std::string(settings_file_byte_limit - list.dump(2).size(), 'x');
  ASSERT_EQ(list.dump(2).size(), settings_file_byte_limit);
  write_schedules(list);

  EXPECT_EQ(run({{"operation", "delete"}, {"id", bob}}),
            failed("The saved settings limit has been reached. Shorten the content or remove unused schedules."));
  EXPECT_EQ(read_json(group_folder(crew) / "settings.json"), pair);
  EXPECT_EQ(read_json(group_folder(team) / "settings.json"), trio);
  EXPECT_EQ(schedules(), list);
  EXPECT_TRUE(fs::exists(agent_folder(bob) / "settings.json"));
  EXPECT_FALSE(fs::exists(data / "agents" / ("deleting-" + std::string(bob))));
}

TEST_F(AgentDeletion, ADeletionThatCannotStartSafelyChangesNothing) {
  write_schedules(json::array({schedule("a1", "agent", ada)}));
  const auto schedules_before = read_text(schedules_file());

  start_turn(ada);
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}),
            failed("Stop the agent and wait for it to finish before deleting it."));
  service->agent_workers->lock().erase(ada);

  const auto leftover = data / "agents" / ("deleting-" + std::string(ada));
  fs::create_directories(leftover / "files");
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}),
            failed("A previous deletion needs cleanup before this agent can be deleted."));
  EXPECT_TRUE(fs::exists(leftover / "files"));
  fs::remove_all(leftover);

  EXPECT_EQ(run({{"operation", "delete"}, {"id", "abc"}}), failed("The agent identifier is invalid."));
  EXPECT_TRUE(fs::exists(agent_folder(ada) / "settings.json"));
  EXPECT_EQ(read_text(schedules_file()), schedules_before);
}

TEST_F(AgentDeletion, AnAgentFolderThatLinksElsewhereIsNeverRemoved) {
  testing::TempDir elsewhere;
  fs::create_directories(elsewhere / "files");
  ASSERT_TRUE(platform::write_file_bytes(elsewhere / "settings.json", json{{"id", ada}}.dump()));
  fs::remove_all(agent_folder(ada));
  fs::create_directory_symlink(elsewhere.path(), agent_folder(ada));
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}),
            failed("The agent folder points outside its managed location."));
  EXPECT_TRUE(fs::is_symlink(agent_folder(ada)));
  EXPECT_TRUE(fs::exists(elsewhere / "files"));
}

TEST_F(AgentDeletion, TheFinalRemovalDoesNotFollowLinksInsideTheFolder) {
  testing::TempDir elsewhere;
  ASSERT_TRUE(platform::write_file_bytes(elsewhere / "keep.txt", "mine"));
  fs::create_directory_symlink(elsewhere.path(), agent_folder(ada) / "files" / "linked");
  EXPECT_EQ(run({{"operation", "delete"}, {"id", ada}}), ok());
  EXPECT_FALSE(fs::exists(agent_folder(ada)));
  EXPECT_EQ(read_text(elsewhere / "keep.txt"), "mine");
}

}  // namespace brindlemoor::personal_agents::agent_deletion_test
