#pragma once
// Texts of a stored team run's JSON columns that read, for tests that write
// `team_runs` rows of their own.

#include <string>

namespace brindlemoor::teams::test {

// A frozen team of no members (a stored team is not checked again).
inline const std::string frozen_team_json =
    R"({"createdAt":"c","description":"","id":"t","members":[],"name":"Alpha",)"
    R"("policy":{"autoDispatchValidPlans":false,"maxConcurrentWorkers":1,"maxRevisionRounds":0,"maxWorkItems":2},)"
    R"("updatedAt":"u","workspaceId":"w"})";

// A queued work item, without an agent run when `agent_run_id` is empty.
inline std::string work_item_json(const std::string& id, const std::string& agent_run_id = {}) {
  return R"({"assigneeMemberId":"m",)" + (agent_run_id.empty() ? std::string() : R"("agentRunId":")" + agent_run_id + R"(",)") +
         R"("completionCriteria":[],"dependsOn":[],"fileHints":[],"id":")" + id +
         R"(","instructions":"","status":"queued","title":"Item","userReviewCriteria":[]})";
}

}  // namespace brindlemoor::teams::test
