// Queuing guidance for a team run's orchestrator or a worker, and cancelling
// it, as the front end calls the two commands.
#include "team_commands/execution/team_messages.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/random/uuid.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_run_rows_support.hpp"
#include "team_test_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

const json not_deliverable{{"code", "INVALID_STATE"},
                           {"message", "The agent run is not in a valid state for this operation."}};

class TeamMessagesTest : public TeamCommandsTest {
 protected:
  // A planning run whose orchestrator agent run is `status`.
  std::string planning_run(const std::string& status = "running") {
    const std::string team_run_id = stored_team_run(db(), team, TeamRunStatus::Planning);
    teams::TeamRunUpdate update;
    update.orchestrator_agent_run_id = std::optional(stored_agent_run(db(), team_run_id, status).id);
    EXPECT_TRUE(teams::update_team_run_record(db(), team_run_id, update));
    return team_run_id;
  }

  // An executing run whose worker item "a" is carried by an agent run in `status`.
  std::string executing_run(const std::string& status) {
    const std::string team_run_id = stored_team_run(db(), team, TeamRunStatus::Executing);
    teams::TeamWorkItemSummary item;
    item.id = "a";
    item.assignee_member_id = worker_id;
    item.status = teams::TeamWorkItemStatus::Running;
    item.agent_run_id = stored_agent_run(db(), team_run_id, status).id;
    teams::TeamRunUpdate update;
    update.work_items = std::vector{item};
    EXPECT_TRUE(teams::update_team_run_record(db(), team_run_id, update));
    return team_run_id;
  }

  static json send(const std::string& team_run_id, const std::string& message, json target = nullptr,
                   const std::string& delivery = "queued") {
    return {
        {"delivery", delivery}, {"message", message}, {"runId", team_run_id}, {"targetMemberId", std::move(target)}};
  }

  json stored_messages(const std::string& team_run_id) {
    return json::parse(texts("SELECT orchestrator_messages_json FROM team_runs WHERE id = ?", team_run_id).at(0));
  }

  std::vector<json> payloads(const std::string& type) {
    std::vector<json> found;
    for (const auto& text : texts("SELECT payload_json FROM events WHERE type = ? ORDER BY sequence", type)) {
      found.push_back(json::parse(text));
    }
    return found;
  }

  teams::TeamSummary team = planning_team();
};

TEST_F(TeamMessagesTest, RefusalsComeInTheirOrderAndStoreNothing) {
  const std::string planning = planning_run();
  const std::string unknown_run = "9b2f4c8e-0d1a-4e5b-8c3d-2a1b0c9d8e7f";
  const std::string executing = executing_run("completed");
  const std::string orchestrator_ended = planning_run("completed");
  const std::string awaiting = stored_team_run(db(), team, TeamRunStatus::AwaitingApproval);
  const struct {
    const char* what;
    json request;
    json error;
  } cases[] = {
      {"a run id that is no UUID", send("abc", "Go."), invalid_request},
      {"a message of spaces", send(unknown_run, "   "), invalid_request},
      {"immediate delivery, before the run is read", send(unknown_run, "Go.", nullptr, "immediate"), not_deliverable},
      {"a run that does not exist", send(unknown_run, "Go."), record_not_found},
      {"a target that is no UUID", send(planning, "Go.", "abc"), invalid_request},
      {"a disabled member", send(planning, "Go.", disabled_id), not_deliverable},
      {"a member the team does not know", send(planning, "Go.", unknown_run), not_deliverable},
      {"a worker without a running item", send(planning, "Go.", worker_id), not_deliverable},
      {"a worker whose item's agent run has ended", send(executing, "Go.", worker_id), not_deliverable},
      {"the orchestrator of a run that left planning", send(awaiting, "Go."), not_deliverable},
      {"an orchestrator whose turn has ended", send(orchestrator_ended, "Go."), not_deliverable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixture.failure("phase_seven_send_team_orchestrator_message", c.request), c.error) << c.what;
  }
  EXPECT_EQ(texts("SELECT DISTINCT orchestrator_messages_json FROM team_runs"), std::vector<std::string>{"[]"});
  EXPECT_TRUE(payloads("team.message.sent").empty());
}

TEST_F(TeamMessagesTest, AMessageIsStoredTrimmedForTheOrchestratorAndCanBeCancelledOnce) {
  const std::string team_run_id = planning_run();
  fixture.answer("phase_seven_send_team_orchestrator_message", send(team_run_id, "  Prefer small steps  "));

  const json messages = stored_messages(team_run_id);
  ASSERT_EQ(messages.size(), 1U);
  const nlohmann::ordered_json stored = nlohmann::ordered_json::parse(
      texts("SELECT orchestrator_messages_json FROM team_runs WHERE id = ?", team_run_id).at(0))[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "deliveredAt", "delivery", "error", "id", "message", "status",
                                            "targetMemberId"}));
  const json& message = messages[0];
  EXPECT_EQ(message["message"], "Prefer small steps");
  EXPECT_EQ(message["status"], "queued");
  EXPECT_EQ(message["delivery"], "queued");
  EXPECT_EQ(message["targetMemberId"], orchestrator_id);
  EXPECT_TRUE(message["deliveredAt"].is_null());
  EXPECT_TRUE(message["error"].is_null());
  EXPECT_TRUE(support::parse_uuid(message["id"].get<std::string>()));
  EXPECT_EQ(payloads("team.message.sent"),
            (std::vector<json>{{{"message", "  Prefer small steps  "}, {"teamRunId", team_run_id}}}));

  const std::string message_id = message["id"];
  const json cancel{{"messageId", message_id}, {"runId", team_run_id}};
  fixture.answer("phase_seven_cancel_team_orchestrator_message", cancel);
  EXPECT_EQ(stored_messages(team_run_id)[0]["status"], "cancelled");
  EXPECT_EQ(payloads("team.message.cancelled"),
            (std::vector<json>{{{"messageId", message_id}, {"teamRunId", team_run_id}}}));

  EXPECT_EQ(fixture.failure("phase_seven_cancel_team_orchestrator_message", cancel), not_deliverable);
  EXPECT_EQ(fixture.failure("phase_seven_cancel_team_orchestrator_message",
                            {{"messageId", "9b2f4c8e-0d1a-4e5b-8c3d-2a1b0c9d8e7f"}, {"runId", team_run_id}}),
            not_deliverable);
  EXPECT_EQ(
      fixture.failure("phase_seven_cancel_team_orchestrator_message", {{"messageId", "x"}, {"runId", team_run_id}}),
      invalid_request);
  EXPECT_EQ(payloads("team.message.cancelled").size(), 1U);
}

TEST_F(TeamMessagesTest, ARunHoldsAtMost128Messages) {
  const std::string team_run_id = planning_run();
  teams::TeamRunUpdate update;
  update.orchestrator_messages.emplace();
  for (int i = 0; i < 127; ++i) {
    teams::TeamOrchestratorMessage earlier;
    earlier.created_at = "2026-12-15T10:00:00.000Z";
    earlier.id = "earlier-" + std::to_string(i);
    earlier.message = "Earlier.";
    earlier.status = teams::TeamOrchestratorMessageStatus::Cancelled;
    earlier.target_member_id = orchestrator_id;
    update.orchestrator_messages->push_back(std::move(earlier));
  }
  ASSERT_TRUE(teams::update_team_run_record(db(), team_run_id, update));

  // The array form, as the front end may also send it.
  const json request = json::array({"queued", "Keep going.", team_run_id});
  fixture.answer("phase_seven_send_team_orchestrator_message", request);
  EXPECT_EQ(fixture.failure("phase_seven_send_team_orchestrator_message", request), not_deliverable);
  EXPECT_EQ(stored_messages(team_run_id).size(), 128U);
}

TEST_F(TeamMessagesTest, AWorkerIsReachedThroughItsRunningAgentRunFirst) {
  const std::string team_run_id = stored_team_run(db(), team, TeamRunStatus::Executing);
  const struct {
    const char* id;
    const char* status;
    const char* agent_status;
    const char* assignee;
  } rows[] = {
      {"q", "running", "queued", worker_id.c_str()},       {"p", "running", "preparing", worker_id.c_str()},
      {"done", "running", "completed", worker_id.c_str()}, {"r", "running", "running", worker_id.c_str()},
      {"later", "queued", "running", worker_id.c_str()},   {"other", "running", "running", tester_id.c_str()},
  };
  std::vector<teams::TeamWorkItemSummary> items;
  std::map<std::string, std::string> agent_runs;
  for (const auto& row : rows) {
    teams::TeamWorkItemSummary item;
    item.id = row.id;
    item.assignee_member_id = row.assignee;
    item.status = std::string_view(row.status) == "running" ? teams::TeamWorkItemStatus::Running
                                                            : teams::TeamWorkItemStatus::Queued;
    item.agent_run_id = stored_agent_run(db(), team_run_id, row.agent_status).id;
    agent_runs[row.id] = *item.agent_run_id;
    items.push_back(std::move(item));
  }
  teams::TeamRunUpdate update;
  update.work_items = items;
  auto run = teams::update_team_run_record(db(), team_run_id, update);
  ASSERT_TRUE(run && *run);

  std::vector<std::string> order;
  for (const auto& agent_run : collect_active_worker_agent_runs(**run, (*run)->team.members[1], *state)) {
    order.push_back(agent_run.id);
  }
  EXPECT_EQ(order, (std::vector<std::string>{agent_runs["r"], agent_runs["p"], agent_runs["q"]}));

  fixture.answer("phase_seven_send_team_orchestrator_message", send(team_run_id, "Mind the tests.", worker_id));
  const json messages = stored_messages(team_run_id);
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0]["targetMemberId"], worker_id);
}

TEST_F(TeamMessagesTest, TheStoredRecordIsCheckedBeforeItIsQueued) {
  const struct {
    const char* what;
    NewOrchestratorMessage message;
    std::optional<MessageCheckFailure> failure;
  } cases[] = {
      {"a valid message", {"id-1", worker_id, " Go. ", "2026-12-15T10:00:00.000Z"}, std::nullopt},
      {"an id with a slash", {"id/1", worker_id, "Go.", "2026-12-15T10:00:00.000Z"}, MessageCheckFailure::Identifier},
      {"a target of 129 bytes",
       {"id-1", std::string(129, 'a'), "Go.", "2026-12-15T10:00:00.000Z"},
       MessageCheckFailure::Identifier},
      {"a vertical tab", {"id-1", worker_id, "Go.\v", "2026-12-15T10:00:00.000Z"}, MessageCheckFailure::Text},
      {"20001 bytes",
       {"id-1", worker_id, std::string(20001, 'a'), "2026-12-15T10:00:00.000Z"},
       MessageCheckFailure::Text},
      {"a time that is no time", {"id-1", worker_id, "Go.", "yesterday"}, MessageCheckFailure::CreatedAt},
  };
  for (const auto& c : cases) {
    const auto checked = validate_orchestrator_message_text(c.message);
    if (c.failure) {
      EXPECT_EQ(checked.error(), *c.failure) << c.what;
      continue;
    }
    ASSERT_TRUE(checked) << c.what;
    EXPECT_EQ(checked->message, "Go.");
    EXPECT_EQ(checked->status, teams::TeamOrchestratorMessageStatus::Queued);
    EXPECT_EQ(checked->delivered_at, std::nullopt);
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
