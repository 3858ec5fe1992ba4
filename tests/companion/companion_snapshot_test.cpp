#include "companion/companion_snapshot.hpp"

#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(BuildCompanionSnapshot, AnEmptyDesktopCountsNothing) {
  brindlemoor::testing::ScopedEnvironment name("COMPUTERNAME", "");
  auto snapshot = build_companion_snapshot(json::object());
  EXPECT_FALSE(snapshot["generatedAt"].get<std::string>().empty());
  snapshot.erase("generatedAt");
  EXPECT_EQ(snapshot, json::parse(R"({"desktopName":"",
    "summary":{"activeRuns":0,"needsInput":0,"runningWorkspaces":0},
    "swarm":{"boards":[],"runs":[],"teams":[]},"tasks":[],"workspaces":[]})"));
}

TEST(BuildCompanionSnapshot, TheDesktopNameFallsBackToTheHostName) {
  brindlemoor::testing::ScopedEnvironment computer("COMPUTERNAME", std::nullopt);
  brindlemoor::testing::ScopedEnvironment host("HOSTNAME", "build-box");
  EXPECT_EQ(build_companion_snapshot(json::object())["desktopName"], "build-box");
  brindlemoor::testing::ScopedEnvironment no_host("HOSTNAME", std::nullopt);
  EXPECT_FALSE(build_companion_snapshot(json::object())["desktopName"].get<std::string>().empty());
}

TEST(BuildCompanionSnapshot, ListsFiftyTasksButCountsTheRunsOfAll) {
  json desktop = {{"runningWorkspaceIds", {"w1", "w1", 5, "global"}},
                  {"workspaces", {{{"id", "w1"}, {"name", "Site"}}}}};
  for (int i = 0; i < 60; ++i) {
    desktop["tasks"].push_back(
        {{"id", fmt::format("t{}", i)},
         {"workspaceId", i == 0 ? "gone" : "w1"},
         {"prompt", "fix it"},
         {"runs", {{{"id", fmt::format("r{}", i)}, {"status", "running"}, {"needsInput", i < 3}}}}});
  }
  for (const char* status : {"awaiting-review", "queued", "completed", "blocked"})
    desktop["teamRuns"].push_back({{"id", status}, {"status", status}});
  const auto snapshot = build_companion_snapshot(desktop);
  EXPECT_EQ(snapshot["summary"], json::parse(R"({"activeRuns":62,"needsInput":4,"runningWorkspaces":2})"));
  ASSERT_EQ(snapshot["tasks"].size(), 50U);
  EXPECT_EQ(snapshot["tasks"][0]["workspaceName"], "Removed workspace");
  EXPECT_EQ(snapshot["tasks"][1], json::parse(R"({"activityKind":"agent-task","id":"t1","runs":[{"agent":"","id":"r1",
    "model":null,"needsInput":true,"status":"running","verificationStatus":null}],"status":"","teamName":null,
    "title":"Fix it","updatedAt":"","workspaceId":"w1","workspaceName":"Site"})"));
  EXPECT_EQ(snapshot["workspaces"][0]["running"], true);
}

TEST(BuildCompanionSnapshot, BoundsBoardItemsAndReadsTeams) {
  json labels = json::array();
  for (int i = 0; i < 15; ++i) labels.push_back(i == 3 || i == 7 ? json(i) : json(fmt::format("l{}", i)));
  const json desktop = {
      {"workspaces", {{{"id", "w"}}}},
      {"teamBoards",
       {{{"teamId", "t"}, {"items", {{{"body", "\x1b[31m\r" + std::string(700, 'b')}, {"labels", labels}}}}}}},
      {"teams",
       {{{"id", "t"}, {"workspaceId", "w"}, {"github", nullptr}},
        {{"id", "u"}, {"github", {{"repository", "me/site"}}}, {"policy", {{"maxConcurrentWorkers", 3}}}}}}};
  const auto swarm = build_companion_snapshot(desktop)["swarm"];
  const auto& item = swarm["boards"][0]["items"][0];
  EXPECT_EQ(item["body"], std::string(600, 'b'));
  ASSERT_EQ(item["labels"].size(), 12U);
  EXPECT_EQ(item["labels"][11], "l13");
  EXPECT_EQ(item["assignee"], nullptr);
  EXPECT_EQ(swarm["teams"][0]["githubProject"], nullptr);
  EXPECT_EQ(swarm["teams"][0]["workspaceName"], "Removed workspace");  // the workspace has no name
  EXPECT_EQ(swarm["teams"][1]["githubProject"], json::parse(R"({"repository":"me/site","title":""})"));
  EXPECT_EQ(swarm["teams"][1]["policy"], json::parse(R"({"autoDispatchValidPlans":false,"maxConcurrentWorkers":3})"));
}

TEST(NewestCompanionThreads, KeepTheHundredNewestStably) {
  std::vector<json> entries;
  for (int workspace = 0; workspace < 3; ++workspace) {
    for (int i = 0; i < 60; ++i)
      entries.push_back({{"id", fmt::format("{}-{}", workspace, i)},
                         {"updatedAt", fmt::format("2025-01-01T00:00:{:02}Z", (i * 7 + workspace) % 60)}});
  }
  entries[0]["updatedAt"] = nullptr;
  entries.push_back({{"id", "late"}, {"updatedAt", "2025-01-01T00:00:59Z"}});
  const auto newest = newest_companion_threads(entries);
  ASSERT_EQ(newest.size(), 100U);
  for (std::size_t i = 1; i < newest.size(); ++i)
    EXPECT_GE(newest[i - 1]["updatedAt"].get<std::string>(), newest[i]["updatedAt"].get<std::string>());
  // Equal times keep workspace order, then list order.
  EXPECT_EQ(newest[0]["updatedAt"], "2025-01-01T00:00:59Z");
  EXPECT_EQ(newest[0]["id"], "0-17");
  EXPECT_EQ(newest[3]["id"], "late");
  const auto last = newest_companion_threads({{{"id", "none"}}, {{"id", "a"}, {"updatedAt", "2"}}});
  EXPECT_EQ(last[1]["id"], "none");
}

}  // namespace
}  // namespace brindlemoor::companion
