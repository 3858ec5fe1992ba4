#include "companion/companion_task_detail.hpp"

#include "companion/companion_team_run_view.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

json run_with_output(const std::vector<std::string>& texts) {
  json output = json::array();
  for (std::size_t i = 0; i < texts.size(); ++i)
    output.push_back({{"id", fmt::format("o{}", i)}, {"occurredAt", "t"}, {"stream", "stdout"}, {"text", texts[i]}});
  return {{"id", "r1"}, {"output", std::move(output)}};
}

std::vector<std::string> output_ids(const json& detail) {
  std::vector<std::string> ids;
  for (const auto& entry : detail["output"]) ids.push_back(entry["id"]);
  return ids;
}

TEST(CompanionRunDetail, ShowsTheNewestOutputWithinTheBounds) {
  std::vector<std::string> many(400, "0123456789");
  many[399] = "\x1b[0m";  // empty once cleaned, and still looked at
  auto detail = companion_run_detail(json::object(), run_with_output(many));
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
    detail = companion_run_detail(json::object(), run_with_output(texts));
    EXPECT_EQ(output_ids(detail), c.shown) << c.what;
    EXPECT_LE(detail["output"].back()["text"].get<std::string>().size(), 65'536U) << c.what;
  }
}

TEST(CompanionRunDetail, KeepsTheEndOfLongChecksAndLinksTheRunsTerminal) {
  const json desktop =
      json::parse(R"({"terminals":[{"id":"term-9","workspaceId":"agent-run:r1","status":"running"}]})");
  json run = {{"id", "r1"},
              {"verification",
               {{"status", "failed"}, {"checks", {{{"id", "c"}, {"output", "a" + std::string(69'999, 'z')}}}}}}};
  auto detail = companion_run_detail(desktop, run);
  EXPECT_EQ(detail["terminalId"], "term-9");
  const auto& check = detail["verification"]["checks"][0];
  EXPECT_EQ(check["output"], std::string(65'536, 'z'));
  EXPECT_EQ(check["required"], false);
  EXPECT_EQ(check["durationMs"], nullptr);

  for (const json& verification : {json(nullptr), json::object()}) {
    run["verification"] = verification;
    run["id"] = "r2";
    detail = companion_run_detail(desktop, run);
    EXPECT_EQ(detail["terminalId"], nullptr);
    EXPECT_EQ(detail["verification"],
              verification.is_null() ? json(nullptr) : json::parse(R"({"checks":[],"status":""})"));
  }
}

TEST(ProjectCompanionTask, ShowsAWorkItemsInstructionsAndAMissingWorkspace) {
  const json desktop = json::parse(R"({
    "workspaces": [{"id": "w", "name": "Site"}],
    "teamRuns": [{"id": "tr", "team": {"name": "Core"},
                  "workItems": [{"agentRunId": "r1", "title": "API", "instructions": "Write handlers."}]}],
    "tasks": [{"id": "t1", "workspaceId": "w", "prompt": "You are a worker...", "runs": [{"id": "r1"}]},
              {"id": "t2", "workspaceId": "gone", "prompt": "please tidy up", "runs": []}]})");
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

TEST(ProjectCompanionTeamRun, ShowsThePlanWithShortFileHints) {
  const json desktop = json::parse(R"({"teamRuns": [
    {"id": "r1", "status": "awaiting-approval", "integrationWorktreePath": "/data/team-worktrees/r1",
     "team": {"name": "Core", "members": [{"id": "m", "name": "Builder", "enabled": true}]},
     "plan": {"items": [{"id": "a", "title": "API", "fileHints": ["C:\\repo\\src\\main.rs", 5, "docs/x.md"],
                         "dependsOn": ["b", 1]}]},
     "workItems": [{"id": "a", "agentRunId": "ar", "status": "running", "fileHints": ["/home/me/p/f.rs"]}]},
    {"id": "r2", "plan": null, "revisionRound": 2}]})");
  const auto view = project_companion_team_run(desktop, "r1");
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["plan"], json::parse(R"({"items":[{"assigneeMemberId":"","completionCriteria":[],
    "dependsOn":["b"],"fileHints":["src/main.rs","docs/x.md"],"id":"a","instructions":"","title":"API",
    "userReviewCriteria":[]}],"summary":""})"));
  EXPECT_EQ((*view)["revisionRound"], 0);
  EXPECT_EQ((*view)["needsApproval"], true);
  EXPECT_EQ((*view)["members"][0]["name"], "Builder");
  EXPECT_EQ((*view)["workItemDetails"][0]["fileHints"], json::array({"p/f.rs"}));
  EXPECT_EQ((*view)["workItemDetails"][0]["summary"], nullptr);
  EXPECT_EQ((*view)["error"], nullptr);
  EXPECT_FALSE(view->contains("integrationWorktreePath"));
  const auto planless = project_companion_team_run(desktop, "r2");
  ASSERT_TRUE(planless);
  EXPECT_EQ((*planless)["plan"], nullptr);
  EXPECT_EQ((*planless)["revisionRound"], 2);
  EXPECT_FALSE(project_companion_team_run(desktop, "r3"));
}

}  // namespace
}  // namespace brindlemoor::companion
