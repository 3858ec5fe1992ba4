#include "personal_agents/records/agent_views.hpp"

#include "agent_folder_test_support.hpp"
#include "core/application_state.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::agent_views_test {

using nlohmann::json;

constexpr std::string_view ada = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view bob = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";
constexpr std::string_view cid = "9b2c6f1e-3d4a-4b5c-8d6e-7f8091a2b3c4";
constexpr std::string_view dee = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

class AgentViews : public test::AgentFolderTest {
 protected:
  AgentViews() { state->data_dir = std::make_shared<const std::filesystem::path>(data); }

  AgentResult<json> run(json request) { return handle_personal_agent_operation(*service, *state, request); }

  std::vector<std::string> listed_ids() {
    auto listed = run({{"operation", "list"}});
    EXPECT_TRUE(listed) << listed.error();
    std::vector<std::string> ids;
    for (const auto& agent : listed.value_or(json::array())) ids.push_back(agent["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  json detail(std::string_view id) {
    auto view = run({{"operation", "detail"}, {"id", id}});
    EXPECT_TRUE(view) << view.error();
    return view.value_or(json());
  }

  // A running turn of `id`, asked for by `requester` when given.
  AgentWorkerRecord& start_turn(std::string_view id, std::optional<std::string> requester = std::nullopt) {
    AgentWorkerRecord record;
    record.turn_id = "turn-" + std::string(id.substr(0, 4));
    record.progress = {{"label", "Starting agent"}};
    record.requesting_agent_id = std::move(requester);
    auto workers = service->agent_workers->lock();
    EXPECT_TRUE(workers.insert(id, std::move(record)));
    return *workers.find(id);
  }

  std::shared_ptr<core::ApplicationState> state = std::make_shared<core::ApplicationState>();
};

TEST_F(AgentViews, TheListLeavesOutWhatIsNoReadableAgent) {
  EXPECT_EQ(run({{"operation", "list"}}), AgentResult<json>(json::array()));

  write_agent(ada, {{"id", ada}, {"name", "Ada"}, {"status", "idle"}});
  write_agent(bob, {{"id", bob}, {"name", "Bob"}, {"archived", true}});
  write_agent("deleting-" + std::string(cid), {{"id", cid}});
  write_agent("not-an-id", {{"id", "not-an-id"}});
  std::filesystem::create_directories(agent_folder(dee));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{std::string(ada)});

  const auto listed = run({{"operation", "list"}});
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0], (json{{"id", ada}, {"name", "Ada"}, {"status", "idle"}, {"progress", nullptr}}));
}

TEST_F(AgentViews, OnlyTheFirstThousandFolderEntriesAreExamined) {
  for (int number = 0; number < 1'200; ++number) {
    const std::string id = support::new_uuid_text();
    write_agent(id, {{"id", id}});
  }
  EXPECT_EQ(listed_ids().size(), 1'000U);
}

TEST_F(AgentViews, AnAgentsPathThatIsAFileCannotBeOpened) {
  ASSERT_TRUE(platform::write_file_bytes(data / "agents", "x"));
  EXPECT_EQ(run({{"operation", "list"}}),
            AgentResult<json>(std::unexpected(std::string("The agent folder could not be opened."))));
}

TEST_F(AgentViews, TheStatusFollowsTheRunningTurnNotTheStoredRecord) {
  write_agent(ada, {{"id", ada}, {"status", "idle"}});
  const auto status = [&] {
    json agent = read_json(agent_folder(ada) / "settings.json");
    decorate_agent_status(*service->agent_workers, agent);
    return json{{"status", agent["status"]}, {"progress", agent["progress"]}, {"turnId", agent.value("turnId", "")}};
  };
  EXPECT_EQ(status(), (json{{"status", "idle"}, {"progress", nullptr}, {"turnId", ""}}));
  start_turn(ada);
  EXPECT_EQ(status(),
            (json{{"status", "working"}, {"progress", {{"label", "Starting agent"}}}, {"turnId", "turn-0f8f"}}));
  service->agent_workers->lock().find(ada)->pending_approval = json{{"id", 1}};
  EXPECT_EQ(status()["status"], "waiting");
  service->agent_workers->lock().erase(ada);
  EXPECT_EQ(status()["status"], "idle");
}

TEST_F(AgentViews, TheDetailShowsTheReplyBeingWrittenUntilItIsRecorded) {
  write_agent(ada, {{"id", ada}, {"name", "Ada"}});
  const json question = make_chat_row("user", "hi");
  ASSERT_TRUE(record_chat_row(*service, data, ada, std::nullopt, question));

  json idle = detail(ada);
  EXPECT_EQ(idle["messages"], json::array({question}));
  EXPECT_EQ(idle["approval"], nullptr);
  EXPECT_EQ(idle["relatedApprovals"], json::array());
  EXPECT_EQ(idle["presentation"], nullptr);
  EXPECT_EQ(idle["agent"]["status"], "idle");

  start_turn(ada).reply_text = "Half a repl";
  json live = detail(ada);
  ASSERT_EQ(live["messages"].size(), 2U);
  EXPECT_EQ(live["messages"][1]["id"], "turn-0f8f");
  EXPECT_EQ(live["messages"][1]["text"], "Half a repl");
  EXPECT_EQ(live["messages"][1]["streaming"], true);
  EXPECT_EQ(live["messages"][1]["authorName"], "Ada");
  EXPECT_EQ(live["agent"]["status"], "working");

  json reply = make_chat_row("assistant", "Half a reply", &idle["agent"]);
  reply["id"] = "turn-0f8f";
  ASSERT_TRUE(record_chat_row(*service, data, ada, std::nullopt, reply));
  EXPECT_EQ(detail(ada)["messages"], json::array({question, reply}));
}

TEST_F(AgentViews, ApprovalsOfTurnsTheAgentAskedForShowUpToTwoLinksAway) {
  for (const auto id : {ada, bob, cid, dee}) write_agent(id, {{"id", id}, {"name", std::string(id.substr(0, 3))}});
  // Ada asked Bob, Bob asked Cid; Dee's turn is unrelated.
  start_turn(bob, std::string(ada));
  start_turn(cid, std::string(bob)).pending_approval = json{{"id", "c-1"}};
  start_turn(dee).pending_approval = json{{"id", "d-1"}};
  const json cid_view = {{"agentId", cid}, {"agentName", "9b2"}, {"approval", {{"id", "c-1"}}}};
  EXPECT_EQ(detail(ada)["relatedApprovals"], json::array({cid_view}));
  EXPECT_EQ(detail(bob)["relatedApprovals"], json::array({cid_view}));
  EXPECT_EQ(detail(cid)["relatedApprovals"], json::array());
  EXPECT_EQ(detail(cid)["approval"], (json{{"id", "c-1"}}));
  EXPECT_EQ(detail(dee)["relatedApprovals"], json::array());
}

}  // namespace brindlemoor::personal_agents::agent_views_test
