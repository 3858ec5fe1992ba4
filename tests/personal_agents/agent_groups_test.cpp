#include "personal_agents/records/agent_groups.hpp"
#include "agent_turn_test_support.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_groups_test {

using namespace test;

constexpr std::string_view ada = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr std::string_view bea = "7a2d3c4b-5e6f-4a71-9b8c-0d1e2f3a4b5c";
constexpr std::string_view cyd = "8b3e4d5c-6f70-4b82-8c9d-1e2f3a4b5c6d";
constexpr std::string_view team = "9c4f5e6d-7081-4c93-9dae-2f3a4b5c6d7e";

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::toupper(c); });
  return result;
}

struct GroupRow {
  std::string agent;
  std::optional<std::string> group;
  json row;
};

class AgentGroups : public AgentTurnTest {
 protected:
  AgentGroups() {
    write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}, {"model", "m1"}});
    write_agent(bea, {{"name", "Bea"}, {"runtime", "hermes"}, {"model", "m1"}});
    write_agent(cyd, {{"name", "Cyd"}, {"runtime", "hermes"}, {"model", "m1"}});
    service->message_observer = std::make_shared<const AgentMessageObserver>(
        [this](std::string_view agent, const std::optional<std::string>& group, const json& row) {
          std::lock_guard lock(observed_mutex);
          // The starts logged when a member's reply is recorded tell whether
          // a later member started early.
          if (row.value("role", "") == "assistant" && !row.value("streaming", false)) {
            starts_at_replies.push_back(runtime_starts().size());
          }
          group_rows.push_back({std::string(agent), group, row});
        });
  }

  // Every turn of a Hermes agent replays `hermes`, of a Goose agent `goose`;
  // the runtime checks pass at once.
  void play_turns(const json& hermes, const json& goose = json::array()) {
    const auto recording = [](const json& steps) {
      return json{{"cases", json::array({{{"when", {"--check"}}, {"steps", json::array()}},
                                         {{"when", {"--help"}}, {"steps", json::array()}},
                                         {{"steps", steps}}})}};
    };
    const auto file = dir / "recording.json";
    ASSERT_TRUE(
        platform::write_file_bytes(file, json{{"hermes", recording(hermes)}, {"goose", recording(goose)}}.dump()));
    environment.set("FAKE_AGENT_RECORDING", file.string());
  }

  static json read_json_file(const std::filesystem::path& path) {
    return json::parse(platform::read_file_bytes(path).value_or("null"));
  }

  // The working folders of the runtimes started for turns, in order.
  std::vector<std::string> runtime_starts() {
    std::vector<std::string> starts;
    for (const auto& line : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (!line.contains("argv")) continue;
      const auto argv = line["argv"].dump();
      if (argv.find("--check") != std::string::npos || argv.find("--help") != std::string::npos) continue;
      starts.push_back(line.value("cwd", ""));
    }
    return starts;
  }

  std::string files_of(std::string_view id) { return (agent_folder(id) / "files").string(); }

  void write_group(std::string_view id, json members) {
    std::filesystem::create_directories(data / "agent-groups" / std::string(id));
    ASSERT_TRUE(platform::write_file_bytes(
        data / "agent-groups" / std::string(id) / "settings.json",
        json{{"id", id}, {"name", "Team"}, {"memberIds", std::move(members)}, {"preview", ""}}.dump()));
  }

  std::vector<json> group_transcript(std::string_view id) {
    return read_chat_transcript(data / "agent-groups" / std::string(id) / chat_file_name).value_or(std::vector<json>{});
  }

  json send_group(std::string_view id, std::string_view message = "plan it") {
    return call({{"operation", "send-group"}, {"id", id}, {"message", message}});
  }
  json detail(std::string_view id) { return ok({{"operation", "group-detail"}, {"id", id}}); }
  bool group_idle(std::string_view id) { return service->group_workers->lock().find(id) == nullptr; }

  void hold_busy(std::string_view id) { service->agent_workers->lock().insert(id, AgentWorkerRecord{}); }
  void release(std::string_view id) { service->agent_workers->lock().erase(id); }

  std::vector<std::size_t> starts_at_replies;
  std::vector<GroupRow> group_rows;
};

json quick_reply(std::string_view text) {
  return then(handshake(), {chunk(text), answer({{"stopReason", "end_turn"}}), json{{"readAll", true}}});
}

TEST_F(AgentGroups, SavingChecksTheMembersAndWritesTheWholeRecord) {
  const json saved = ok({{"operation", "save-group"}, {"name", "  Team  "}, {"memberIds", {bea, upper(ada), ada}}});
  const std::string id = saved["id"];
  EXPECT_EQ(saved["name"], "Team");
  EXPECT_EQ(saved["memberIds"], json({ada, bea}));
  EXPECT_EQ(saved["preview"], "");
  EXPECT_EQ(read_json_file(data / "agent-groups" / id / "settings.json"), saved);

  // A replacement keeps nothing of the stored record.
  write_group(id, {ada, bea, cyd});
  ASSERT_TRUE(platform::write_file_bytes(data / "agent-groups" / id / "settings.json",
                                         json{{"id", id}, {"memberIds", {ada, bea, cyd}}, {"preview", "old"}}.dump()));
  const json replaced =
      ok({{"operation", "save-group"}, {"id", upper(id)}, {"name", "Two"}, {"memberIds", {cyd, ada}}});
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["memberIds"], json({ada, cyd}));
  EXPECT_EQ(replaced["preview"], "");

  json nine = json::array();
  for (int i = 0; i < 9; ++i) {
    const auto member = support::new_uuid_text();
    AgentTurnTest::write_agent(member, {{"name", "N"}, {"runtime", "hermes"}});
    nine.push_back(member);
  }
  const struct {
    json request;
    std::string message;
  } refusals[] = {
      {{{"name", "Team"}, {"memberIds", {ada, upper(ada)}}}, "Choose between two and eight agents."},
      {{{"name", "Team"}, {"memberIds", nine}}, "Choose between two and eight agents."},
      {{{"name", "Team"}, {"memberIds", "ada"}}, "Choose group members."},
      {{{"name", "Team"}, {"memberIds", {ada, 7}}}, "The agent identifier is invalid."},
      {{{"name", ""}, {"memberIds", {ada, bea}}}, "Enter a valid name (up to 80 characters)."},
      {{{"name", "Team"}, {"memberIds", {ada, support::new_uuid_text()}}}, "The saved agent could not be read."},
  };
  for (const auto& refusal : refusals) {
    json request = refusal.request;
    request["operation"] = "save-group";
    EXPECT_EQ(call(request), failed(refusal.message)) << request;
  }
}

TEST_F(AgentGroups, RefusedSavesWriteNothing) {
  AgentTurnTest::write_agent(cyd, {{"name", "Cyd"}, {"runtime", "hermes"}, {"archived", true}});
  EXPECT_EQ(call({{"operation", "save-group"}, {"name", "Team"}, {"memberIds", {ada, cyd}}}),
            failed("This agent is archived."));
  EXPECT_EQ(call({{"operation", "save-group"}, {"id", team}, {"name", "Team"}, {"memberIds", {ada, bea}}}),
            failed("The saved agent could not be read."));
  EXPECT_FALSE(std::filesystem::exists(data / "agent-groups"));

  write_group(team, {ada, bea});
  service->group_workers->lock().insert(team, GroupWorkerRecord{});
  EXPECT_EQ(call({{"operation", "save-group"}, {"id", team}, {"name", "New"}, {"memberIds", {ada, bea}}}),
            failed("Stop the group before changing its members."));
  EXPECT_EQ(read_json_file(data / "agent-groups" / std::string(team) / "settings.json")["name"], "Team");
}

TEST_F(AgentGroups, TheListHoldsTheReadableGroups) {
  EXPECT_EQ(ok({{"operation", "groups"}}), json::array());
  write_group(team, {ada, bea});
  std::filesystem::create_directories(data / "agent-groups" / "stray");
  const json groups = ok({{"operation", "groups"}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["id"], team);
}

TEST_F(AgentGroups, MembersAnswerInTheStoredOrderEachAfterTheOneBefore) {
  write_group(team, {cyd, ada, bea});
  play_turns(quick_reply("done"));
  EXPECT_EQ(send_group(team, "plan it"), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return group_idle(team); }));

  EXPECT_EQ(runtime_starts(), (std::vector<std::string>{files_of(cyd), files_of(ada), files_of(bea)}));
  {
    std::lock_guard lock(observed_mutex);
    EXPECT_EQ(starts_at_replies, (std::vector<std::size_t>{1, 2, 3}));
    // The members' replies reach the front end as rows of the group; their
    // copies of the message only as rows of their own.
    for (const auto& observed_row : group_rows) {
      const bool reply = observed_row.row["role"] == "assistant";
      EXPECT_EQ(observed_row.group, reply ? std::optional<std::string>(team) : std::nullopt) << observed_row.row;
    }
  }
  const auto rows = group_transcript(team);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["role"], "user");
  EXPECT_EQ(rows[0]["text"], "plan it");
  EXPECT_EQ(rows[0]["authorId"], nullptr);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(rows[i]["role"], "assistant");
    EXPECT_EQ(rows[i]["authorId"], (std::array{cyd, ada, bea})[i - 1]);
  }
  for (const auto member : {ada, bea, cyd}) {
    const auto own = transcript(member);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0]["role"], "user");
    EXPECT_EQ(own[0]["text"], "plan it");
  }
  const json group = read_json_file(data / "agent-groups" / std::string(team) / "settings.json");
  EXPECT_EQ(group["preview"], "done");
  EXPECT_FALSE(detail(team)["working"].get<bool>());
}

TEST_F(AgentGroups, ARuntimeWhoseCheckPassedIsNotCheckedAgainForEachMessage) {
  write_group(team, {cyd, ada, bea});
  play_turns(quick_reply("done"));
  const auto checks = [&] {
    std::size_t count = 0;
    for (const auto& line : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (line.contains("argv") && line["argv"].dump().find("--check") != std::string::npos) ++count;
    }
    return count;
  };
  for (int message = 0; message < 2; ++message) {
    EXPECT_EQ(send_group(team, "plan it"), json({{"ok", nullptr}}));
    ASSERT_TRUE(testing::eventually([&] { return group_idle(team); }));
  }
  EXPECT_EQ(checks(), 1U);
  EXPECT_EQ(runtime_starts().size(), 6U);
}

TEST_F(AgentGroups, AGroupThatCannotStartRecordsNothing) {
  write_group(team, {ada});
  EXPECT_EQ(send_group(team), failed("Add at least two agents to this group before sending a message."));

  write_group(team, {ada, bea});
  hold_busy(bea);
  EXPECT_EQ(send_group(team), failed("A group member is already working. Wait for it to finish first."));
  release(bea);
  service->group_workers->lock().insert(team, GroupWorkerRecord{});
  EXPECT_EQ(send_group(team), failed("This group is already working."));
  EXPECT_TRUE(group_transcript(team).empty());
  EXPECT_TRUE(transcript(ada).empty());
  EXPECT_TRUE(runtime_starts().empty());
}

TEST_F(AgentGroups, AMemberBusyMeanwhileSaysSoAndTheNextStillAnswers) {
  write_group(team, {ada, bea, cyd});
  play_turns(then(handshake(), {json{{"sleepMs", 200}}, chunk("done"), answer({{"stopReason", "end_turn"}}),
                                json{{"readAll", true}}}));
  EXPECT_EQ(send_group(team), json({{"ok", nullptr}}));
  hold_busy(bea);
  ASSERT_TRUE(testing::eventually([&] { return group_idle(team); }));
  release(bea);

  const std::string busy = "Bea is already working. Wait or stop its current turn.";
  const auto rows = group_transcript(team);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2]["role"], "error");
  EXPECT_EQ(rows[2]["text"], busy);
  EXPECT_EQ(rows[2]["authorId"], bea);
  EXPECT_EQ(rows[3]["authorId"], cyd);
  EXPECT_EQ(rows[3]["role"], "assistant");
  const auto own = transcript(bea);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["text"], busy);
  EXPECT_EQ(runtime_starts(), (std::vector<std::string>{files_of(ada), files_of(cyd)}));
}

TEST_F(AgentGroups, StoppingDuringAMembersTurnEndsItAndNoLaterMemberStarts) {
  write_group(team, {ada, bea, cyd});
  // Ada answers at once; Bea writes part of a reply and then waits.
  AgentTurnTest::write_agent(ada, {{"name", "Ada"}, {"runtime", "goose"}, {"model", "m1"}});
  play_turns(then(handshake(), {chunk("part"), json{{"readAll", true}}}), quick_reply("done"));
  EXPECT_EQ(send_group(team), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] {
    return record_field(bea, [](const AgentWorkerRecord& record) { return record.reply_text; }) == json("part");
  }));
  {
    auto workers = service->agent_workers->lock();
    workers.find(bea)->pending_approval = json{{"id", 5}, {"options", json::array()}};
  }
  {
    std::lock_guard lock(service->presentations->mutex);
    service->presentations->presented[std::string(ada)] = {{"kind", "document"}, {"createdAt", "2026-01-02"}};
    service->presentations->presented[std::string(cyd)] = {{"kind", "browser"}, {"createdAt", "2026-01-02"}};
    service->presentations->presented[std::string(bea)] = {{"kind", "old"}, {"createdAt", "2026-01-01"}};
  }

  const json running = detail(team);
  EXPECT_TRUE(running["working"].get<bool>());
  const json& live = running["messages"].back();
  EXPECT_EQ(live["text"], "part");
  EXPECT_EQ(live["streaming"], true);
  EXPECT_EQ(live["authorId"], bea);
  EXPECT_EQ(
      running["approvals"],
      json::array({{{"agentId", bea}, {"agentName", "Bea"}, {"approval", {{"id", 5}, {"options", json::array()}}}}}));
  EXPECT_EQ(running["presentation"], json({{"kind", "browser"}, {"createdAt", "2026-01-02"}, {"agentId", cyd}}));

  EXPECT_EQ(ok({{"operation", "stop-group"}, {"id", upper(team)}}), nullptr);
  ASSERT_TRUE(testing::eventually([&] { return group_idle(team); }));
  EXPECT_FALSE(detail(team)["working"].get<bool>());
  EXPECT_EQ(runtime_starts(), (std::vector<std::string>{files_of(ada), files_of(bea)}));
  EXPECT_TRUE(transcript(cyd).empty());
  EXPECT_EQ(transcript(bea).back()["text"], stopped_by_user);
}

}  // namespace brindlemoor::personal_agents::agent_groups_test
