#pragma once
// The workspace "w" on a repository, and an integration worktree that
// started at the repository's commit and then changed a.txt, removed b.txt
// and added c.txt, for team runs stored in whatever state a test needs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/git_test_support.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_test_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {

inline const nlohmann::json invalid_state{{"code", "INVALID_STATE"},
                                          {"message", "The agent run is not in a valid state for this operation."}};
inline const nlohmann::json operation_failed{{"code", "OPERATION_FAILED"},
                                             {"message", "The agent operation could not be completed."}};

// An item of the planning team's worker that has got as far as `status`.
inline teams::TeamWorkItemSummary work_item(std::string id, teams::TeamWorkItemStatus status) {
  teams::TeamWorkItemSummary item;
  item.assignee_member_id = worker_id;
  item.id = std::move(id);
  item.instructions = "Do " + item.id + ".";
  item.status = status;
  item.title = "Work " + item.id;
  if (status != teams::TeamWorkItemStatus::Queued) {
    item.agent_run_id = "agent-run-" + item.id;
    item.started_at = "2024-05-01T00:00:01.000Z";
  }
  if (status == teams::TeamWorkItemStatus::Completed) {
    item.finished_at = "2024-05-01T00:00:02.000Z";
    item.summary = "Worker changes were integrated for review.";
  }
  return item;
}

class TeamResultTest : public TeamCommandsTest {
 protected:
  TeamResultTest() {
    sandbox.setup(repo, "printf 'one\\n' > a.txt && printf 'two\\n' > b.txt && git add . && git commit -qm files");
    base = sandbox.setup(repo, "git rev-parse HEAD");
    sandbox.setup(repo, "git worktree add -q -b brindlemoor/team/result '" + integration.string() + "' " + base);
    sandbox.setup(integration, "printf 'changed\\n' > a.txt && rm b.txt && printf 'new\\n' > c.txt");
    execute("UPDATE workspaces SET path = ? WHERE id = 'w'", repo.string());
  }

  // A run of the planning team in `status` with the integration recorded,
  // a plan of its items, an error, a final summary and one revision round.
  std::string stored_run(teams::TeamRunStatus status, std::vector<teams::TeamWorkItemSummary> items = {}) {
    auto run = teams::insert_team_run(db(), "  Build it.\n", team, "w");
    EXPECT_TRUE(run);
    std::vector<teams::TeamPlanWorkItem> planned;
    for (const auto& item : items) planned.push_back(plan_item(item.id));
    teams::TeamRunUpdate update;
    update.status = status;
    update.plan = std::optional(plan_of(std::move(planned)));
    update.work_items = std::move(items);
    update.integration_worktree_path = std::optional(integration.string());
    update.integration_base_commit = std::optional(base);
    update.error = std::optional<std::string>("An earlier failure.");
    update.final_summary = std::optional<std::string>("The earlier summary.");
    update.revision_round = 1;
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    return run->id;
  }

  teams::TeamRunSummary load(const std::string& run_id) {
    auto done = teams::load_team_run_record(db(), run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  std::vector<std::string> team_event_types() {
    return texts("SELECT type FROM events WHERE type LIKE 'team.%' ORDER BY sequence");
  }

  teams::TeamSummary team = planning_team();
  brindlemoor::testing::GitSandbox sandbox;
  std::filesystem::path repo = sandbox.repository("repo");
  std::filesystem::path integration = sandbox.root() / "worktrees" / "team";
  std::string base;
};

}  // namespace brindlemoor::team_commands::test
