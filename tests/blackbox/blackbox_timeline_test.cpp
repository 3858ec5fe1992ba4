#include <fmt/format.h>

#include "blackbox_test_database.hpp"

namespace brindlemoor::blackbox::test {
namespace {

using nlohmann::json;

constexpr std::string_view invalid_request = R"({"code":"INVALID_ARGUMENT","message":"The desktop request is invalid."})";
constexpr std::string_view run_a = "0d9f8a52-31f4-4c1a-9a55-5a3e2f6b8c01";
constexpr std::string_view run_b = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";
constexpr std::string_view task_t = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";

class BlackboxTimeline : public BlackboxDatabase {
 protected:
  testing::Reply list(json request) { return fixture().call_request("phase_ten_list_blackbox_timeline", request); }
  json page(json request) {
    auto reply = list(std::move(request));
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.value();
  }
  std::vector<std::string> ids(json request) {
    std::vector<std::string> out;
    const json answer = page(std::move(request));
    for (const auto& event : answer["events"]) out.push_back(event["id"]);
    return out;
  }
};

TEST_F(BlackboxTimeline, PagesRunBackwardsWithAStableTotal) {
  EXPECT_EQ(list(json::object()).answer.json, R"({"events":[],"hasMore":false,"nextBeforeSequence":null,"total":0})");

  for (int i = 1; i <= 121; ++i) insert_event(fmt::format("e{}", i), std::nullopt, i, "2025-03-01T12:00:00.000Z");
  auto first = page(json::object());
  ASSERT_EQ(first["events"].size(), 120U);
  EXPECT_EQ(first["events"].front()["sequence"], 2);
  EXPECT_EQ(first["events"].back()["sequence"], 121);
  EXPECT_EQ(first["hasMore"], true);
  EXPECT_EQ(first["nextBeforeSequence"], 2);
  EXPECT_EQ(first["total"], 121);

  auto second = page({{"beforeSequence", first["nextBeforeSequence"]}});
  ASSERT_EQ(second["events"].size(), 1U);
  EXPECT_EQ(second["events"][0]["id"], "e1");
  EXPECT_EQ(second["hasMore"], false);
  EXPECT_EQ(second["nextBeforeSequence"], 1);
  EXPECT_EQ(second["total"], 121);

  // The array form reads the keys in declared order.
  auto small = page(json::array({110, 3}));
  EXPECT_EQ(small["events"].size(), 3U);
  EXPECT_EQ(small["nextBeforeSequence"], 107);
}

TEST_F(BlackboxTimeline, EventsAreWrittenWithTheirKeysInOrder) {
  insert_event("e1", std::nullopt, 1, "2025-03-01T12:00:00.000Z", "Agent needs input", R"({"status":"needs-input"})",
               "agent.run.needs-input");
  EXPECT_EQ(list(json::object()).answer.json,
            R"({"events":[{"id":"e1","sequence":1,"occurredAt":"2025-03-01T12:00:00.000Z",)"
            R"("payload":{"status":"needs-input"},"source":"orchestrator","summary":"Agent needs input",)"
            R"("type":"agent.run.needs-input","workspaceId":null}],"hasMore":false,"nextBeforeSequence":1,"total":1})");
}

TEST_F(BlackboxTimeline, RequestsOutOfBoundsAreRefusedBeforeAnyRead) {
  const json refused[] = {
      {{"limit", 0}},
      {{"limit", 201}},
      {{"limit", -5}},
      {{"beforeSequence", 0}},
      {{"query", " " + std::string(201, 'q') + " "}},
      {{"runId", "not-a-uuid"}},
      {{"taskId", "7a8b9c0d"}},
      {{"workspaceId", "a/b"}},
      {{"workspaceId", ""}},
      {{"workspaceId", std::string(257, 'w')}},
  };
  for (const auto& request : refused) EXPECT_EQ(list(request).answer.json, invalid_request) << request.dump();

  const json accepted[] = {
      {{"limit", 200}},
      {{"query", " " + std::string(200, 'q') + " "}},
      {{"query", "   "}},
      {{"runId", "{0D9F8A52-31F4-4C1A-9A55-5A3E2F6B8C01}"}},
      {{"taskId", "urn:uuid:7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d"}},
      {{"beforeSequence", nullptr}, {"query", nullptr}, {"runId", nullptr}, {"taskId", nullptr}, {"workspaceId", nullptr}},
  };
  for (const auto& request : accepted) EXPECT_TRUE(list(request).answer.ok) << request.dump();

  // Argument errors of the command layer: plain texts, not records.
  EXPECT_FALSE(list({{"limit", nullptr}}).plain_failure().empty());
  EXPECT_FALSE(list({{"limit", 1.5}}).plain_failure().empty());
  EXPECT_FALSE(list({{"order", "asc"}}).plain_failure().empty());
}

TEST_F(BlackboxTimeline, FiltersNarrowThePageAndTheTotal) {
  run_sql(fmt::format(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
      "VALUES ('ws', '/ws', 'ws', 'main', 'abc', '2024-05-01T00:00:00.000Z');"
      "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
      "VALUES ('{0}', 'ws', 'p', 'running', 'T', 'T');"
      "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('{1}', '{0}', 'codex', 'running');",
      task_t, run_b));
  const auto at = "2025-03-01T12:00:00.000Z";
  insert_event("own", "ws", 1, at, "Agent run started", fmt::format(R"({{"runId":"{}"}})", run_a));
  insert_event("retried", "ws", 2, at, "Agent run retried",
               fmt::format(R"({{"previousRunId":"{}","replacementRunId":"{}"}})", run_a, run_b));
  insert_event("task", "ws", 3, at, "Agent task created", fmt::format(R"({{"taskId":"{}"}})", task_t));
  insert_event("of-run-b", std::nullopt, 4, at, "Agent run finished", fmt::format(R"({{"runId":"{}"}})", run_b));
  insert_event("not-json", std::nullopt, 5, at, "Été Agent needs input", "{runId:");
  insert_event("array", std::nullopt, 6, at, "Agent run failed", R"([1,2])");

  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids({{"workspaceId", "ws"}}), (Ids{"own", "retried", "task"}));
  EXPECT_EQ(ids({{"runId", run_a}}), (Ids{"own", "retried"}));
  EXPECT_EQ(ids({{"taskId", task_t}}), (Ids{"retried", "task", "of-run-b"}));
  EXPECT_EQ(ids({{"runId", run_a}, {"taskId", task_t}}), ids({{"runId", run_a}}));
  EXPECT_EQ(page({{"runId", "00000000-0000-4000-8000-000000000000"}})["total"], 0);
  EXPECT_EQ(page({{"taskId", task_t}, {"beforeSequence", 4}})["total"], 3);

  // Case folds on both sides with full Unicode rules; the raw payload text is searched too.
  EXPECT_EQ(ids({{"query", "  AGENT RUN F "}}), (Ids{"of-run-b", "array"}));
  EXPECT_EQ(ids({{"query", "ÉTÉ"}}), (Ids{"not-json"}));
  EXPECT_EQ(ids({{"query", "\"previousrunid\":"}}), (Ids{"retried"}));

  // Payloads that are not objects read as empty ones and never fail a filter.
  auto all = page(json::object());
  EXPECT_EQ(all["events"][4]["payload"], json::object());
  EXPECT_EQ(all["events"][5]["payload"], json::object());
  EXPECT_EQ(all["events"][3]["workspaceId"], nullptr);
}

}  // namespace
}  // namespace brindlemoor::blackbox::test
