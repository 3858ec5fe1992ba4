#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "run_test_support.hpp"
#include "runs/commands.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

const json invalid_attention_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};

class RunAttentionTest : public test::RunStoreTest {
 protected:
  RunAttentionTest() {
    fixture.manage(state);
    register_runs_commands(fixture.table());
  }
  testing::Reply mark(const json& ids, const json& unread) {
    return fixture.call_request("phase_seven_update_agent_run_attention", json{{"runIds", ids}, {"unread", unread}});
  }
  bool unread_of(const AgentRun& run) { return reload(run).unread; }

  testing::CommandFixture fixture;
};

TEST_F(RunAttentionTest, MarksTheNamedRunsAndLeavesTheirInputRequestAlone) {
  const AgentTask task = new_task();
  const AgentRun first = new_run(task);
  const AgentRun second = new_run(task);
  const AgentRun other = new_run(task);
  execute("UPDATE agent_runs SET unread = 1, needs_input = 1");

  const auto reply = mark({first.id, second.id, first.id, support::new_uuid_text()}, false);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("workspaces"));
  EXPECT_FALSE(unread_of(first) || unread_of(second));
  EXPECT_TRUE(reload(first).needs_input);
  EXPECT_TRUE(unread_of(other));

  ASSERT_TRUE(mark({second.id}, true).answer.ok);
  EXPECT_TRUE(unread_of(second));
  EXPECT_TRUE(mark(json::array(), true).answer.ok);
}

TEST_F(RunAttentionTest, ARefusedBatchChangesNoRun) {
  const AgentRun run = new_run(new_task());
  std::vector<std::string> ids(500, run.id);
  EXPECT_TRUE(mark(ids, true).answer.ok);
  execute("UPDATE agent_runs SET unread = 0");
  ids.push_back(run.id);
  EXPECT_EQ(mark(ids, true).value(), invalid_attention_request);
  EXPECT_EQ(mark({run.id, "not-a-run-id"}, true).value(), invalid_attention_request);
  EXPECT_FALSE(unread_of(run));

  for (const json& request : {json{{"runIds", {run.id}}}, json{{"runIds", {run.id}}, {"unread", nullptr}}}) {
    const auto reply = fixture.call_request("phase_seven_update_agent_run_attention", request);
    EXPECT_FALSE(reply.answer.ok) << request.dump();
  }
  EXPECT_TRUE(fixture.call_request("phase_seven_update_agent_run_attention",
                                   json{{"runIds", {run.id}}, {"unread", true}, {"extra", 1}})
                  .answer.ok);
}

TEST_F(RunAttentionTest, AFailedUpdateRollsTheWholeBatchBack) {
  const AgentTask task = new_task();
  const AgentRun first = new_run(task);
  const AgentRun second = new_run(task);
  const AgentRun refused = new_run(task);
  execute(
      "CREATE TRIGGER refuse_attention BEFORE UPDATE OF unread ON agent_runs WHEN NEW.id = '" + refused.id +
      "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto reply = mark({first.id, second.id, refused.id}, true);
  EXPECT_EQ(reply.value()["code"], "STORAGE_FAILED");
  EXPECT_FALSE(unread_of(first) || unread_of(second));
}

}  // namespace
}  // namespace brindlemoor::runs
