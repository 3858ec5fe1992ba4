#include "companion/views/companion_task_detail.hpp"

#include "companion/views/companion_team_run_view.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

runs::AgentRun run_with_output(const std::vector<std::string>& texts) {
  runs::AgentRun run;
  run.id = "r1";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    run.output.push_back({.id = fmt::format("o{}", i),
                          .occurred_at = "t",
                          .sequence = static_cast<std::int64_t>(i),
                          .stream = events::RunOutputStream::Stdout,
                          .text = texts[i]});
  }
  return run;
}

std::vector<std::string> output_ids(const json& detail) {
  std::vector<std::string> ids;
  for (const auto& entry : detail["output"]) ids.push_back(entry["id"]);
  return ids;
}

TEST(CompanionRunDetail, ShowsTheNewestOutputWithinTheBounds) {
  std::vector<std::string> many(400, "0123456789");
  many[399] = "\x1b[0m";  // empty once cleaned, and still looked at
  auto detail = companion_run_detail(workspaces::DesktopSnapshot{}, run_with_output(many));
  ASSERT_EQ(detail["output"].size(), 249U);
  EXPECT_EQ(detail["output"].front()["id"], "o150");
  EXPECT_EQ(detail["output"].back()["id"], "o398");

  const struct {
    const char* what;
    std::vector<std::size_t> sizes;
    std::vector<std::string> shown;
  } cases[] = {
      {"one oversized newest record", {10, 100'000}, {"o1"}},
      {"two records that do not fit together", {40'000, 40'000}, {"o1"}},
      {"records that fit exactly", {10, 30'000, 35'536}, {"o1", "o2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto size : c.sizes) texts.push_back(std::string(size, 'x'));
    detail = companion_run_detail(workspaces::DesktopSnapshot{}, run_with_output(texts));
    EXPECT_EQ(output_ids(detail), c.shown) << c.what;
    EXPECT_LE(detail["output"].back()["text"].get<std::string>().size(), 65'536U) << c.what;
  }
}

TEST(CompanionRunDetail, KeepsTheEndOfLongChecksAndLinksTheRunsTerminal) {
  workspaces::DesktopSnapshot desktop;
  desktop.terminals = {json::parse(R"({"id":"term-9","kind":"codex","name":"Codex","pid":null,"status":"running",
                                       "workspaceId":"agent-run:r1"})")};
  runs::AgentRun run;
  run.id = "r1";
  run.verification.emplace();
  run.verification->status = runs::KilnmarkCheckStatus::Failed;
  run.verification->checks.emplace_back();
  run.verification->checks.back().check_id = "c";
  run.verification->checks.back().output = "a" + std::string(69'999, 'z');
  auto detail = companion_run_detail(desktop, run);
  EXPECT_EQ(detail["terminalId"], "term-9");
  EXPECT_EQ(detail["verification"]["status"], "failed");
  const auto& check = detail["verification"]["checks"][0];
  EXPECT_EQ(check["output"], std::string(65'536, 'z'));
  EXPECT_EQ(check["required"], false);
  EXPECT_EQ(check["durationMs"], nullptr);

  for (const bool verified : {false, true}) {
    run.verification = verified ? std::optional(runs::KilnmarkVerification{}) : std::nullopt;
    run.id = "r2";
    detail = companion_run_detail(desktop, run);
    EXPECT_EQ(detail["terminalId"], nullptr);
    EXPECT_EQ(detail["verification"], verified ? json::parse(R"({"checks":[],"status":"not-run"})") : json(nullptr));
  }
}

TEST(ProjectCompanionTask, ShowsAWorkItemsInstructionsAndAMissingWorkspace) {
  workspaces::DesktopSnapshot desktop;
  workspaces::WorkspaceSummary site;
  site.id = "w";
  site.name = "Site";
  desktop.workspaces = {site};
  teams::TeamRunSummary team_run;
  team_run.id = "tr";
  team_run.team.name = "Core";
  team_run.work_items.emplace_back();
  team_run.work_items.back().agent_run_id = "r1";
  team_run.work_items.back().title = "API";
  team_run.work_items.back().instructions = "Write handlers.";
  desktop.team_runs = {team_run};
  runs::AgentTask worker;
  worker.id = "t1";
  worker.workspace_id = "w";
  worker.prompt = "You are a worker...";
  worker.runs.emplace_back();
  worker.runs.back().id = "r1";
  runs::AgentTask tidy;
  tidy.id = "t2";
  tidy.workspace_id = "gone";
  tidy.prompt = "please tidy up";
  desktop.tasks = workspaces::SharedTaskList({worker, tidy});
  const auto work_item = project_companion_task(desktop, "t1");
  ASSERT_TRUE(work_item);
  EXPECT_EQ((*work_item)["prompt"], "Write handlers.");
  EXPECT_EQ((*work_item)["title"], "API");
  EXPECT_EQ((*work_item)["teamName"], "Core");
  EXPECT_EQ((*work_item)["workspaceName"], "Site");
  const auto plain = project_companion_task(desktop, "t2");
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["prompt"], "please tidy up");
  EXPECT_EQ((*plain)["workspaceName"], "Removed workspace");
  EXPECT_FALSE(plain->contains("activityKind"));
  EXPECT_FALSE(project_companion_task(desktop, "t3"));
}

teams::TeamRunSummary planned_run() {
  teams::TeamRunSummary run;
  run.id = "r1";
  run.status = teams::TeamRunStatus::AwaitingApproval;
  run.integration_worktree_path = "/data/team-worktrees/r1";
  run.team.name = "Core";
  run.team.members.emplace_back();
  run.team.members.back().id = "m";
  run.team.members.back().name = "Builder";
  run.team.members.back().enabled = true;
  teams::TeamPlanWorkItem item;
  item.id = "a";
  item.title = "API";
  item.file_hints = {"C:\\repo\\src\\main.rs", "docs/x.md"};
  item.depends_on = {"b"};
  run.plan = teams::TeamPlan{.items = {item}, .summary = ""};
  run.work_items.emplace_back();
  run.work_items.back().id = "a";
  run.work_items.back().agent_run_id = "ar";
  run.work_items.back().status = teams::TeamWorkItemStatus::Running;
  run.work_items.back().file_hints = {"/home/me/p/f.rs"};
  return run;
}

TEST(ProjectCompanionTeamRun, ShowsThePlanWithShortFileHints) {
  workspaces::DesktopSnapshot desktop;
  teams::TeamRunSummary planless;
  planless.id = "r2";
  planless.revision_round = 2;
  desktop.team_runs = {planned_run(), planless};
  const auto view = project_companion_team_run(desktop, "r1");
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["plan"], json::parse(R"({"items":[{"assigneeMemberId":"","completionCriteria":[],
    "dependsOn":["b"],"fileHints":["src/main.rs","docs/x.md"],"id":"a","instructions":"","title":"API",
    "userReviewCriteria":[]}],"summary":""})"));
  EXPECT_EQ((*view)["revisionRound"], 0);
  EXPECT_EQ((*view)["needsApproval"], true);
  EXPECT_EQ((*view)["members"][0]["name"], "Builder");
  EXPECT_EQ((*view)["workItemDetails"][0]["fileHints"], json::array({"p/f.rs"}));
  EXPECT_EQ((*view)["workItemDetails"][0]["status"], "running");
  EXPECT_EQ((*view)["workItemDetails"][0]["summary"], nullptr);
  EXPECT_EQ((*view)["error"], nullptr);
  EXPECT_FALSE(view->contains("integrationWorktreePath"));
  const auto without_plan = project_companion_team_run(desktop, "r2");
  ASSERT_TRUE(without_plan);
  EXPECT_EQ((*without_plan)["plan"], nullptr);
  EXPECT_EQ((*without_plan)["revisionRound"], 2);
  EXPECT_FALSE(project_companion_team_run(desktop, "r3"));
}

}  // namespace
}  // namespace brindlemoor::companion
