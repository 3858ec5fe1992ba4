#include "companion/views/companion_snapshot.hpp"

#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(BuildCompanionSnapshot, AnEmptyDesktopCountsNothing) {
  brindlemoor::testing::ScopedEnvironment name("COMPUTERNAME", "");
  auto snapshot = build_companion_snapshot(workspaces::DesktopSnapshot{});
  EXPECT_FALSE(snapshot["generatedAt"].get<std::string>().empty());
  snapshot.erase("generatedAt");
  EXPECT_EQ(snapshot, json::parse(R"({"desktopName":"",
    "summary":{"activeRuns":0,"needsInput":0,"runningWorkspaces":0},
    "swarm":{"boards":[],"runs":[],"teams":[]},"tasks":[],"workspaces":[]})"));
}

TEST(BuildCompanionSnapshot, TheDesktopNameFallsBackToTheHostName) {
  brindlemoor::testing::ScopedEnvironment computer("COMPUTERNAME", std::nullopt);
  brindlemoor::testing::ScopedEnvironment host("HOSTNAME", "build-box");
  EXPECT_EQ(build_companion_snapshot(workspaces::DesktopSnapshot{})["desktopName"], "build-box");
  brindlemoor::testing::ScopedEnvironment no_host("HOSTNAME", std::nullopt);
  EXPECT_FALSE(build_companion_snapshot(workspaces::DesktopSnapshot{})["desktopName"].get<std::string>().empty());
}

workspaces::WorkspaceSummary named_workspace(std::string id, std::string name) {
  workspaces::WorkspaceSummary workspace;
  workspace.id = std::move(id);
  workspace.name = std::move(name);
  return workspace;
}

TEST(BuildCompanionSnapshot, ListsFiftyTasksButCountsTheRunsOfAll) {
  workspaces::DesktopSnapshot desktop;
  desktop.running_workspace_ids = {"w1", "w1", "global"};
  desktop.workspaces = {named_workspace("w1", "Site")};
  std::vector<runs::AgentTask> tasks;
  for (int i = 0; i < 60; ++i) {
    runs::AgentTask task;
    task.id = fmt::format("t{}", i);
    task.workspace_id = i == 0 ? "gone" : "w1";
    task.prompt = "fix it";
    task.runs.emplace_back();
    task.runs.back().id = fmt::format("r{}", i);
    task.runs.back().status = runs::AgentRunStatus::Running;
    task.runs.back().needs_input = i < 3;
    tasks.push_back(std::move(task));
  }
  desktop.tasks = workspaces::SharedTaskList(std::move(tasks));
  using enum teams::TeamRunStatus;
  for (const auto status : {AwaitingReview, Cancelled, Completed, Blocked}) {
    desktop.team_runs.emplace_back();
    desktop.team_runs.back().status = status;
  }
  const auto snapshot = build_companion_snapshot(desktop);
  EXPECT_EQ(snapshot["summary"], json::parse(R"({"activeRuns":62,"needsInput":4,"runningWorkspaces":2})"));
  ASSERT_EQ(snapshot["tasks"].size(), 50U);
  EXPECT_EQ(snapshot["tasks"][0]["workspaceName"], "Removed workspace");
  EXPECT_EQ(snapshot["tasks"][1], json::parse(R"({"activityKind":"agent-task","id":"t1","runs":[{"agent":"codex",
    "id":"r1","model":null,"needsInput":true,"status":"running","verificationStatus":null}],"status":"queued",
    "teamName":null,"title":"Fix it","updatedAt":"","workspaceId":"w1","workspaceName":"Site"})"));
  EXPECT_EQ(snapshot["workspaces"][0]["running"], true);
}

TEST(BuildCompanionSnapshot, BoundsBoardItemsAndReadsTeams) {
  workspaces::TeamBoardItem item;
  item.body = "\x1b[31m\r" + std::string(700, 'b');
  for (int i = 0; i < 15; ++i)
    if (i != 3 && i != 7) item.labels.push_back(fmt::format("l{}", i));
  workspaces::DesktopSnapshot desktop;
  desktop.workspaces = {named_workspace("w", "Site")};
  desktop.team_boards = {workspaces::TeamBoardSnapshot{.items = {item}, .team_id = "t"}};
  teams::TeamSummary unbound;
  unbound.id = "t";
  unbound.workspace_id = "gone";
  teams::TeamSummary connected;
  connected.id = "u";
  connected.workspace_id = "w";
  connected.github.emplace().repository = "me/site";
  connected.policy.max_concurrent_workers = 3;
  desktop.teams = {unbound, connected};
  const auto swarm = build_companion_snapshot(desktop)["swarm"];
  const auto& shown = swarm["boards"][0]["items"][0];
  EXPECT_EQ(shown["body"], std::string(600, 'b'));
  ASSERT_EQ(shown["labels"].size(), 12U);
  EXPECT_EQ(shown["labels"][11], "l13");
  EXPECT_EQ(shown["assignee"], nullptr);
  EXPECT_EQ(shown["column"], "backlog");
  EXPECT_EQ(swarm["teams"][0]["githubProject"], nullptr);
  EXPECT_EQ(swarm["teams"][0]["workspaceName"], "Removed workspace");
  EXPECT_EQ(swarm["teams"][1]["workspaceName"], "Site");
  EXPECT_EQ(swarm["teams"][1]["githubProject"], json::parse(R"({"repository":"me/site","title":""})"));
  EXPECT_EQ(swarm["teams"][1]["policy"], json::parse(R"({"autoDispatchValidPlans":false,"maxConcurrentWorkers":3})"));
}

TEST(NewestCompanionThreads, KeepTheHundredNewestStably) {
  std::vector<CompanionThreadEntry> entries;
  const auto entry = [](std::string id, std::string updated_at) {
    return CompanionThreadEntry{updated_at, {{"id", std::move(id)}, {"updatedAt", updated_at}}};
  };
  for (int workspace = 0; workspace < 3; ++workspace) {
    for (int i = 0; i < 60; ++i)
      entries.push_back(
          entry(fmt::format("{}-{}", workspace, i), fmt::format("2025-01-01T00:00:{:02}Z", (i * 7 + workspace) % 60)));
  }
  entries[0] = entry("0-0", "");
  entries.push_back(entry("late", "2025-01-01T00:00:59Z"));
  const auto newest = newest_companion_threads(entries);
  ASSERT_EQ(newest.size(), 100U);
  for (std::size_t i = 1; i < newest.size(); ++i)
    EXPECT_GE(newest[i - 1]["updatedAt"].get<std::string>(), newest[i]["updatedAt"].get<std::string>());
  // Equal times keep workspace order, then list order.
  EXPECT_EQ(newest[0]["updatedAt"], "2025-01-01T00:00:59Z");
  EXPECT_EQ(newest[0]["id"], "0-17");
  EXPECT_EQ(newest[3]["id"], "late");
  const auto last = newest_companion_threads({entry("none", ""), entry("a", "2")});
  EXPECT_EQ(last[1]["id"], "none");
}

}  // namespace
}  // namespace brindlemoor::companion
