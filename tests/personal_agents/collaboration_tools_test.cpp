#include "agent_turn_test_support.hpp"
#include "personal_agents/tools/agent_tools.hpp"

#include <gtest/gtest.h>

#include <future>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::collaboration_tools_test {

using namespace test;

constexpr std::string_view ada = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr std::string_view bea = "7a2d3c4b-5e6f-4a71-9b8c-0d1e2f3a4b5c";
constexpr std::string_view cyd = "8b3e4d5c-6f70-4b82-8c9d-1e2f3a4b5c6d";
constexpr std::string_view team = "9c4f5e6d-7081-4c93-9dae-2f3a4b5c6d7e";

class CollaborationTools : public AgentTurnTest {
 protected:
  CollaborationTools() {
    write_agent(ada, caller);
    write_agent(bea, {{"name", "Bea"}, {"title", "Reviewer"}, {"runtime", "hermes"}, {"model", "m1"}});
    write_agent(cyd, {{"name", "Cyd"}, {"runtime", "hermes"}, {"model", "m1"}});
    std::filesystem::create_directories(data / "agent-groups" / std::string(team));
    EXPECT_TRUE(platform::write_file_bytes(data / "agent-groups" / std::string(team) / "settings.json",
                                           json{{"id", team}, {"memberIds", {ada, bea}}}.dump()));
  }

  json tool(std::string_view name, json arguments = json::object()) {
    AgentToolCall call{.service = *service,
                       .data_folder = data,
                       .agent = caller,
                       .group_id = group,
                       .collaboration_depth = depth,
                       .cancel = cancel,
                       .collaboration_count = count,
                       .state = state.get()};
    auto result = dispatch_personal_agent_tool(call, {{"name", name}, {"arguments", std::move(arguments)}});
    return result ? json{{"ok", *result}} : failed(result.error());
  }
  json ask(std::string_view id, std::string_view message = "help me") {
    return tool("message_agent", {{"agentId", id}, {"message", message}});
  }

  json caller = {{"id", ada}, {"name", "Ada"}, {"runtime", "hermes"}};
  std::optional<std::string> group;
  std::uint32_t depth = 0;
  std::uint32_t count = 0;
  CancelSignal cancel = std::make_shared<support::WaitableFlag>();
};

std::set<std::string> ids_of(const json& agents) {
  std::set<std::string> ids;
  for (const auto& agent : agents) ids.insert(agent["id"].get<std::string>());
  return ids;
}

TEST_F(CollaborationTools, TheListLeavesOutTheCallerAndOutsidersOfTheGroup) {
  const json all = tool("list_agents")["ok"];
  EXPECT_EQ(ids_of(all), (std::set<std::string>{std::string(bea), std::string(cyd)}));
  for (const auto& agent : all) {
    if (agent["id"] == bea) {
      EXPECT_EQ(agent, json({{"id", bea}, {"name", "Bea"}, {"title", "Reviewer"}, {"status", "idle"}}));
    }
  }
  group = std::string(team);
  EXPECT_EQ(ids_of(tool("list_agents")["ok"]), std::set<std::string>{std::string(bea)});
}

TEST_F(CollaborationTools, RefusedMessagesDoNotCountAgainstTheTurn) {
  write_agent("0f8fad5b-d9cb-469f-a165-70867728950e", {{"name", "Old"}, {"archived", true}});
  group = std::string(team);
  const struct {
    json arguments;
    std::string message;
  } refusals[] = {
      {{{"agentId", ada}, {"message", "hi"}}, "Choose another agent."},
      {{{"agentId", " 6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B "}, {"message", "hi"}}, "Choose another agent."},
      {{{"agentId", std::string(bea) + "0"}, {"message", "hi"}}, "Enter a valid agentId (up to 36 characters)."},
      {{{"agentId", "abc"}, {"message", "hi"}}, "The agent identifier is invalid."},
      {{{"agentId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"message", "hi"}}, "This agent is archived."},
      {{{"agentId", cyd}, {"message", "hi"}}, "Choose an agent in this group."},
      {{{"agentId", bea}, {"message", " "}}, "Enter a valid message (up to 32000 characters)."},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(tool("message_agent", refusal.arguments), failed(refusal.message)) << refusal.arguments;
  }
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(transcript(bea).empty());
}

TEST_F(CollaborationTools, ThreeMessagesPerTurnAndTwoHopsFromTheUser) {
  service->agent_workers->lock().insert(bea, AgentWorkerRecord{});
  const std::string busy = "Bea is already working. Wait or stop its current turn.";
  for (int call = 0; call < 3; ++call) EXPECT_EQ(ask(bea), failed(busy));
  EXPECT_EQ(ask(cyd), failed(collaboration_limit_reached));
  EXPECT_EQ(count, 3u);

  count = 0;
  depth = 2;
  EXPECT_EQ(ask(cyd), failed(collaboration_limit_reached));
  EXPECT_TRUE(transcript(cyd).empty());
}

TEST_F(CollaborationTools, AnExchangeIsRecordedOnBothSidesOfTheCaller) {
  play(then(handshake(), {chunk("Sure"), answer({{"stopReason", "end_turn"}}), json{{"readAll", true}}}));
  depth = 1;
  EXPECT_EQ(ask(bea, "review this"), json({{"ok", {{"agent", "Bea"}, {"reply", "Sure"}}}}));
  ASSERT_TRUE(testing::eventually([&] { return idle(bea); }));

  const auto own = transcript(ada);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0]["role"], "exchange");
  EXPECT_EQ(own[0]["text"], "review this");
  EXPECT_EQ(own[0]["authorId"], ada);
  EXPECT_EQ(own[0]["peerId"], bea);
  EXPECT_EQ(own[0]["peerName"], "Bea");
  EXPECT_EQ(own[1]["role"], "exchange");
  EXPECT_EQ(own[1]["text"], "Sure");
  EXPECT_EQ(own[1]["authorId"], bea);
  EXPECT_EQ(own[1]["peerId"], ada);
  EXPECT_EQ(own[1]["peerName"], "Ada");
  const auto other = transcript(bea);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other[0]["role"], "exchange");
  EXPECT_EQ(other[0]["authorId"], ada);
  EXPECT_EQ(count, 1u);
}

TEST_F(CollaborationTools, AStopOrTheTimeLimitEndsTheWaitAndTheOtherTurn) {
  play(then(handshake(), {json{{"readAll", true}}}));
  for (const bool by_time : {false, true}) {
    count = 0;
    cancel->store(false);
    auto answer = std::async(std::launch::async, [&] { return ask(bea); });
    ASSERT_TRUE(testing::eventually([&] { return runtime_read("session/prompt"); }));
    if (by_time) {
      clock_offset.store(std::chrono::seconds(601));
    } else {
      cancel->store(true);
    }
    EXPECT_EQ(answer.get(), failed(collaboration_stopped));
    ASSERT_TRUE(testing::eventually([&] { return idle(bea); }));
    EXPECT_EQ(transcript(bea).back()["text"], stopped_by_user);
    ASSERT_TRUE(std::filesystem::remove(dir / "agent-log.jsonl"));
    clock_offset.store(std::chrono::steady_clock::duration::zero());
  }
}

}  // namespace brindlemoor::personal_agents::collaboration_tools_test
