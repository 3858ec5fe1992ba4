#include "companion_services/companion_agents_service.hpp"

#include "companion_desktop_phone.hpp"
#include "personal_agents/agent_folder_test_support.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::companion_services::agents_service_test {
namespace {

using nlohmann::json;

constexpr std::string_view ada = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view bob = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";
constexpr std::string_view ada_braced_upper = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
constexpr std::string_view missing = "9b2c6f1e-3d4a-4b5c-8d6e-7f8091a2b3c4";
constexpr std::string_view pair = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
constexpr std::string_view broken = "2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a";

const std::string approval_gone = "This approval is no longer available in this conversation. Refresh and try again.";

class CompanionAgentsTest : public personal_agents::test::AgentFolderTest {
 protected:
  CompanionAgentsTest() { state->data_dir = std::make_shared<const std::filesystem::path>(data); }

  companion::CompanionServiceResult run(std::string_view operation, std::string_view id, const json& body = {}) {
    return companion_agents_service(*service, *state, operation, id, body.is_null() ? json::object() : body);
  }
  json ok(std::string_view operation, std::string_view id, const json& body = {}) {
    auto value = run(operation, id, body);
    EXPECT_TRUE(value) << operation << ": " << (value ? "" : value.error());
    return value.value_or(json());
  }
  std::string error(std::string_view operation, std::string_view id, const json& body = {}) {
    auto value = run(operation, id, body);
    EXPECT_FALSE(value) << operation << ": " << (value ? value->dump() : "");
    return value ? std::string() : value.error();
  }

  void write_chat(std::string_view id, int entries) const {
    std::string lines;
    for (int i = 0; i < entries; ++i)
      lines +=
          json{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"text", "hello " + std::to_string(i)}}.dump() + "\n";
    ASSERT_TRUE(platform::write_file_bytes(agent_folder(id) / std::string(personal_agents::chat_file_name), lines));
  }

  // A running turn of `id` waiting on `request`.
  personal_agents::AgentWorkerRecord& pending(std::string_view id, json request) {
    personal_agents::AgentWorkerRecord record;
    record.turn_id = "turn-1";
    record.pending_approval = std::move(request);
    auto workers = service->agent_workers->lock();
    EXPECT_TRUE(workers.insert(id, std::move(record)));
    return *workers.find(id);
  }

  static json options(int count) {
    json list = json::array();
    for (int i = 0; i < count; ++i)
      list.push_back({{"optionId", "o" + std::to_string(i)}, {"name", "Option"}, {"kind", "allow_once"}});
    return list;
  }

  std::shared_ptr<core::ApplicationState> state = std::make_shared<core::ApplicationState>();
};

TEST_F(CompanionAgentsTest, TheListHoldsCardsNewestFirst) {
  EXPECT_EQ(ok("list", "anything"), json({{"agents", json::array()}}));
  write_agent(ada, {{"id", ada}, {"name", "Ada"}, {"runtime", "claude"}, {"updatedAt", "2026-01-01T00:00:00Z"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}, {"updatedAt", "2026-02-01T00:00:00Z"}});
  const auto cards = ok("list", "")["agents"];
  ASSERT_EQ(cards.size(), 2U);
  EXPECT_EQ(cards[0]["name"], "Bob");
  EXPECT_EQ(cards[1], json({{"color", "#79e2bb"},
                            {"face", {{"color", ""}, {"eyes", "auto"}, {"seed", ada}, {"shape", "auto"}}},
                            {"id", ada},
                            {"kind", "agent"},
                            {"members", json::array()},
                            {"name", "Ada"},
                            {"preview", ""},
                            {"runtime", "claude"},
                            {"status", "idle"},
                            {"title", ""},
                            {"updatedAt", "2026-01-01T00:00:00Z"}}));
}

TEST_F(CompanionAgentsTest, OperationsAreCheckedBeforeAnythingIsRead) {
  const struct {
    std::string operation, id, text;
  } cases[] = {
      {"agent-detail", "not-an-id", "The agent identifier is invalid."},
      {"agent-detail", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "The agent identifier is invalid."},
      {"agents-detail", std::string(ada), "Unsupported mobile agent action."},
      {"agent-", std::string(ada), "Unsupported mobile agent action."},
      {"agent-delete", std::string(ada), "Unsupported mobile agent action."},
      {"agent", std::string(ada), "Unsupported mobile agent action."},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.operation, c.id), c.text) << c.operation << " " << c.id;
}

TEST_F(CompanionAgentsTest, AConversationShowsTheLastHundredEntries) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  write_chat(ada, 250);
  const auto detail = ok("agent-detail", ada_braced_upper);
  EXPECT_EQ(detail["agent"]["id"], ada);
  EXPECT_EQ(detail["approvals"], json::array());
  EXPECT_EQ(detail["historyTruncated"], true);
  ASSERT_EQ(detail["messages"].size(), 100U);
  EXPECT_EQ(detail["messages"][0]["id"], "m150");
  EXPECT_EQ(detail["messages"][99]["text"], "hello 249");
  EXPECT_EQ(error("agent-detail", missing).empty(), false);
}

TEST_F(CompanionAgentsTest, AnAgentWithItsOwnPendingRequestIsWaiting) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  pending(ada, {{"id", "r-1"}, {"title", "Run tests?"}, {"options", options(2)}});
  const auto detail = ok("agent-detail", ada);
  EXPECT_EQ(detail["agent"]["status"], "waiting");
  ASSERT_EQ(detail["approvals"].size(), 1U);
  EXPECT_EQ(detail["approvals"][0], json({{"agentId", ada},
                                          {"agentName", "Ada"},
                                          {"canRespond", true},
                                          {"id", "r-1"},
                                          {"options", options(2)},
                                          {"title", "Run tests?"}}));
}

TEST_F(CompanionAgentsTest, OnlyAnAnswerableRequestCanBeApproved) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}});
  pending(ada, {{"id", "r-1"}, {"title", "Run tests?"}, {"options", options(2)}});
  pending(bob, {{"id", "r-2"}, {"title", "Too many"}, {"options", options(17)}});
  const auto answer = [](std::string_view agent, std::string request, std::string option) {
    return json{{"agentId", agent}, {"requestId", std::move(request)}, {"optionId", std::move(option)}};
  };
  const auto bob_detail = ok("agent-detail", bob);
  EXPECT_EQ(bob_detail["approvals"][0]["canRespond"], false);
  EXPECT_EQ(bob_detail["approvals"][0]["options"].size(), 16U);

  const struct {
    std::string id;
    json body;
    std::string text;
  } refusals[] = {
      {std::string(bob), answer(bob, "r-2", "o1"), approval_gone},
      {std::string(ada), answer(ada, "r-9", "o1"), approval_gone},
      {std::string(ada), answer(ada, "r-1", "o7"), approval_gone},
      {std::string(ada), answer(bob, "r-1", "o1"), approval_gone},
      {std::string(ada), answer("nobody", "r-1", "o1"), "The agent identifier is invalid."},
      {std::string(ada), answer(ada, "  ", "o1"), "Enter a valid requestId (up to 256 characters)."},
      {std::string(ada), answer(ada, "r-1", std::string(257, 'o')), "Enter a valid optionId (up to 256 characters)."},
  };
  for (const auto& c : refusals) EXPECT_EQ(error("agent-approve", c.id, c.body), c.text) << c.body.dump();
  EXPECT_FALSE(service->agent_workers->lock().find(ada)->approval_answer);

  EXPECT_EQ(ok("agent-approve", ada, answer(ada, " r-1 ", "o1")), json({{"accepted", true}}));
  const auto answered = service->agent_workers->lock().find(ada)->approval_answer;
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, std::make_pair(std::string("r-1"), std::string("o1")));
}

TEST_F(CompanionAgentsTest, StopReadsTheConversationFirst) {
  // A turn still registered for an agent whose folder is gone is not stopped.
  const auto orphan = pending(missing, json::object()).cancel;
  EXPECT_EQ(error("agent-stop", missing), error("agent-detail", missing));
  EXPECT_FALSE(orphan->load());
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  const auto cancel = pending(ada, json::object()).cancel;
  EXPECT_EQ(ok("agent-stop", ada), json({{"accepted", true}}));
  EXPECT_TRUE(cancel->load());
}

TEST_F(CompanionAgentsTest, MessagesAreCheckedBeforeTheyAreSent) {
  const std::string four_bytes = "\xF0\x9F\x98\x80";
  const struct {
    json body;
    std::string text;
  } cases[] = {
      {json{{"message", "   "}}, "Enter a valid message (up to 32000 characters)."},
      {json{{"message", std::string("a\0b", 3)}}, "Enter a valid message (up to 32000 characters)."},
      {json::object(), "Enter a valid message (up to 32000 characters)."},
      {json{{"message", std::string(8'001, 'm')}}, "Use a message of up to 8,000 characters."},
  };
  for (const auto& c : cases) EXPECT_EQ(error("agent-send", ada, c.body), c.text) << c.body.dump().substr(0, 40);
  std::string wide;
  for (int i = 0; i < 3'000; ++i) wide += four_bytes;
  // 12,000 bytes in 3,000 characters pass the phone's checks and reach the
  // agent service, which knows no such agent.
  const auto refused = error("agent-send", missing, json{{"message", wide}});
  EXPECT_NE(refused, "Use a message of up to 8,000 characters.");
  EXPECT_NE(refused, "Enter a valid message (up to 32000 characters).");
}

TEST_F(CompanionAgentsTest, GroupsFollowTheAgentsWithTheirMembers) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}, {"updatedAt", "2026-01-01T00:00:00Z"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}, {"updatedAt", "2026-01-01T00:00:00Z"}});
  write_group(
      pair,
      {{"id", pair}, {"name", "Pair"}, {"memberIds", {bob, missing, ada}}, {"updatedAt", "2026-01-01T00:00:00Z"}});
  write_group(broken, {{"id", "not-an-id"}, {"name", "Broken"}, {"updatedAt", "2027-01-01T00:00:00Z"}});
  ASSERT_TRUE(service->group_workers->lock().insert(pair, {}));
  const auto cards = ok("list", "")["agents"];
  ASSERT_EQ(cards.size(), 3U);
  EXPECT_EQ(cards[0]["id"], ada);
  EXPECT_EQ(cards[1]["id"], bob);
  const auto& group = cards[2];
  EXPECT_EQ(group["kind"], "group");
  EXPECT_EQ(group["status"], "working");
  EXPECT_EQ(group["runtime"], nullptr);
  ASSERT_EQ(group["members"].size(), 2U);
  EXPECT_EQ(group["members"][0]["name"], "Bob");
  EXPECT_EQ(group["members"][1]["name"], "Ada");
}

TEST_F(CompanionAgentsTest, AGroupConversationCarriesItsCardUnderAgent) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}});
  write_group(pair, {{"id", pair}, {"name", "Pair"}, {"memberIds", {ada, bob}}});
  const auto detail = ok("group-detail", pair);
  EXPECT_EQ(detail["agent"]["kind"], "group");
  EXPECT_EQ(detail["agent"]["name"], "Pair");
  EXPECT_EQ(detail["agent"]["status"], "idle");
  EXPECT_EQ(detail["agent"]["members"].size(), 2U);
  EXPECT_EQ(detail["historyTruncated"], false);
  EXPECT_FALSE(error("group-detail", missing).empty());
}

TEST_F(CompanionAgentsTest, AMembersRequestIsAnsweredAndTheGroupStoppedFromItsConversation) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}});
  write_group(pair, {{"id", pair}, {"name", "Pair"}, {"memberIds", {ada, bob}}});
  auto& member = pending(ada, {{"id", "r-1"}, {"title", "Push?"}, {"options", options(2)}});
  member.group_id = std::string(pair);
  const auto member_cancel = member.cancel;
  ASSERT_TRUE(service->group_workers->lock().insert(pair, {}));
  const auto group_cancel = service->group_workers->lock().find(pair)->cancel;

  const auto detail = ok("group-detail", pair);
  EXPECT_EQ(detail["agent"]["status"], "waiting");
  ASSERT_EQ(detail["approvals"].size(), 1U);
  EXPECT_EQ(detail["approvals"][0]["agentId"], ada);
  EXPECT_EQ(detail["approvals"][0]["agentName"], "Ada");
  const json answer = {{"agentId", ada}, {"requestId", "r-1"}, {"optionId", "o0"}};
  EXPECT_EQ(error("group-approve", pair, {{"agentId", bob}, {"requestId", "r-1"}, {"optionId", "o0"}}), approval_gone);
  EXPECT_EQ(ok("group-approve", pair, answer), json({{"accepted", true}}));
  EXPECT_TRUE(service->agent_workers->lock().find(ada)->approval_answer);

  EXPECT_EQ(ok("group-stop", pair), json({{"accepted", true}}));
  EXPECT_TRUE(group_cancel->load());
  EXPECT_TRUE(member_cancel->load());
}

// The agent routes of a paired phone, served by the real service.
class CompanionAgentRoutesTest : public test::CompanionDesktopTest {
 protected:
  CompanionAgentRoutesTest() {
    state->data_dir = std::make_shared<const std::filesystem::path>(dir.path());
    service = make_service(make_companion_services(state, nullptr, agents));
    token = pair_phone(*service);
  }

  std::shared_ptr<personal_agents::PersonalAgentService> agents =
      std::make_shared<personal_agents::PersonalAgentService>();
};

TEST_F(CompanionAgentRoutesTest, ThePhoneSeesTheRoutersAndTheServicesAnswers) {
  EXPECT_EQ(get("/api/agents").body, R"({"agents":[],"protocolVersion":1})");
  const auto version1 = get("/api/agents/3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  EXPECT_EQ(version1.status, 400);
  EXPECT_EQ(version1.value["error"], "Invalid agent identifier.");
  const auto too_long = send("POST", "/api/agents/" + std::string(missing) + "/message",
                             json{{"message", std::string(8'001, 'm')}}.dump());
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(too_long.value["error"], "Use a message of 1\u20138,000 characters without NUL characters.");
  EXPECT_EQ(send("POST", "/api/agents/" + std::string(missing) + "/stop", "").value["error"], "Invalid agent request.");

  // A turn still registered for an agent that is gone: the read refuses
  // before anything is stopped.
  personal_agents::AgentWorkerRecord record;
  const auto cancel = record.cancel;
  agents->agent_workers->lock().insert(missing, std::move(record));
  const auto read = get("/api/agents/" + std::string(missing));
  const auto stop = send("POST", "/api/agents/" + std::string(missing) + "/stop", "{}");
  EXPECT_EQ(stop.status, 409);
  EXPECT_EQ(stop.body, read.body);
  EXPECT_FALSE(cancel->load());
}

}  // namespace
}  // namespace brindlemoor::companion_services::agents_service_test
