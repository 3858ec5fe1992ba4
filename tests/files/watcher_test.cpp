#include "files/commands.hpp"

#include "core/application_state.hpp"
#include "file_commands_fixture.hpp"
#include "files/watch/watcher.hpp"
#include "files/workspace/file_revision.hpp"
#include "fixtures/command_fixture.hpp"
#include "storage/opening/open_database.hpp"
#include "workspace_tree.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

using nlohmann::json;

class WatcherCommands : public FileCommandsTest {
 protected:
  std::string start(json extra = json::object(), const std::string& workspace = "w") {
    json request = {{"workspaceId", workspace}};
    request.update(extra);
    auto reply = call("phase_five_start_workspace_watcher", request);
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.answer.ok ? reply.value()["watcherId"].get<std::string>() : std::string();
  }
  testing::Reply poll(const std::string& id, std::uint64_t timeout = 0, const std::string& workspace = "w") {
    return call("phase_five_poll_workspace_watcher",
                {{"workspaceId", workspace}, {"watcherId", id}, {"timeoutMs", timeout}});
  }
  std::string stop(const std::string& id, const std::string& workspace = "w") {
    return call("phase_five_stop_workspace_watcher", {{"workspaceId", workspace}, {"watcherId", id}}).answer.json;
  }
  // Polls until a change of `marker` is reported (or a generous deadline
  // passes); answers every change seen on the way.
  json events_until(const std::string& id, const std::string& marker) {
    json seen = json::array();
    for (int round = 0; round < 100; ++round) {
      auto reply = poll(id, 500);
      EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
      if (!reply.answer.ok) break;
      const json answer = reply.value();
      for (const auto& event : answer["events"]) {
        seen.push_back(event);
        if (event["path"] == marker) return seen;
      }
    }
    ADD_FAILURE() << "no change of " << marker;
    return seen;
  }
};

TEST_F(WatcherCommands, ReportsChangesWithRevisions) {
  file("a.txt", "old");
  file("gone.txt", "bye");
  const std::string id = start({{"debounceMs", 0}});
  EXPECT_EQ(poll(id).answer.json,
            R"({"events":[],"timedOut":true,"stopped":false,"error":null,"rescanRequired":false})");
  file("a.txt", "new");
  std::filesystem::remove(folder() / "gone.txt");
  std::filesystem::create_directories(folder() / "made");
  file("z.txt");
  const json seen = events_until(id, "z.txt");
  EXPECT_TRUE(std::find(seen.begin(), seen.end(),
                        json{{"path", "a.txt"}, {"kind", {{"type", "modified"}}}, {"revision", sha256_hex("new")}}) !=
              seen.end())
      << seen.dump();
  EXPECT_TRUE(std::find(seen.begin(), seen.end(),
                        json{{"path", "gone.txt"}, {"kind", {{"type", "removed"}}}, {"revision", nullptr}}) !=
              seen.end());
  EXPECT_TRUE(std::find(seen.begin(), seen.end(),
                        json{{"path", "made"}, {"kind", {{"type", "created"}}}, {"revision", nullptr}}) != seen.end());
}

TEST_F(WatcherCommands, NewFoldersAreWatchedAndMovesPairUp) {
  file("a", "moved");
  const std::string id = start({{"debounceMs", 0}});
  // Written at once with its folders: found by the scan of the new folder or
  // by its watch, whichever comes first.
  file("fresh/deeper/inner.txt", "x");
  events_until(id, "fresh/deeper/inner.txt");

  std::filesystem::rename(folder() / "a", folder() / "b");
  file("marker2");
  const json second = events_until(id, "marker2");
  const json moved = {{"path", "b"}, {"kind", {{"type", "renamed"}, {"from", "a"}}}, {"revision", sha256_hex("moved")}};
  EXPECT_NE(std::find(second.begin(), second.end(), moved), second.end()) << second.dump();

  // A renamed folder keeps being watched under its new name.
  std::filesystem::rename(folder() / "fresh", folder() / "renamed");
  file("renamed/deeper/marker3");
  events_until(id, "renamed/deeper/marker3");
}

TEST_F(WatcherCommands, IgnoresShortLivedAndIgnoredFiles) {
  const std::string id = start({{"debounceMs", 1000}});
  file("brief.txt");
  std::filesystem::remove(folder() / "brief.txt");
  file("node_modules/pkg/index.js");
  file(".git/HEAD");
  file("marker");
  const json seen = events_until(id, "marker");
  EXPECT_EQ(seen.size(), 1u) << seen.dump();
}

TEST_F(WatcherCommands, APipeGetsNoRevisionAndNeverBlocks) {
  const std::string id = start({{"debounceMs", 0}});
  ASSERT_EQ(::mkfifo((folder() / "pipe").c_str(), 0600), 0);
  file("marker");
  const json seen = events_until(id, "marker");
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  EXPECT_EQ(seen[0], (json{{"path", "pipe"}, {"kind", {{"type", "created"}}}, {"revision", nullptr}}));
}

// Fed directly: through the file system, a poll under load may drain the
// queue as fast as the kernel fills it, so no overflow would be certain.
TEST(WorkspaceWatcherQueue, LostEventsAskForARescan) {
  testing::TempDir root;
  WorkspaceWatcher watcher("w", root.path(), 0);
  for (std::size_t i = 0; i <= WorkspaceWatcher::queue_capacity; ++i) {
    platform::WatchEvent event;
    event.kind = platform::WatchEventKind::create;
    event.paths = {root.path() / ("f" + std::to_string(i))};
    watcher.forward(std::move(event));
  }
  auto first = watcher.collect(0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->rescan_required);
  EXPECT_EQ(to_json(*first)["error"], "workspace watcher queue overflowed; rescan the workspace");
  auto next = watcher.collect(0);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->rescan_required);
}

TEST_F(WatcherCommands, WatchersBelongToTheirWorkspaceAndStopOnce) {
  const std::string id = start();
  EXPECT_EQ(poll(id, 0, "other").answer.json, json("workspace watcher does not belong to this workspace").dump());
  EXPECT_EQ(poll("not-a-uuid").answer.json, json("workspace watcher id is invalid").dump());
  EXPECT_EQ(poll("6f1c2a4e-8b1d-4c3e-9a7f-2d5e8b9c0a1f").answer.json, json("workspace watcher was not found").dump());
  EXPECT_EQ(stop(id, "other"), "false");
  EXPECT_EQ(stop("not-a-uuid"), "false");
  EXPECT_EQ(stop(id), "true");
  EXPECT_EQ(stop(id), "false");
  EXPECT_EQ(poll(id).answer.json, json("workspace watcher was not found").dump());
  auto unknown = call("phase_five_start_workspace_watcher", {{"workspaceId", "nope"}});
  EXPECT_EQ(unknown.answer.json, json("workspace was not found").dump());
}

TEST_F(WatcherCommands, AHiddenWorkspaceCannotBeWatchedButItsWatcherStops) {
  const std::string id = start();
  {
    auto db = storage::lock_database(*state_->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch("UPDATE workspaces SET is_visible = 0 WHERE id = 'w'"));
  }
  EXPECT_EQ(call("phase_five_start_workspace_watcher", {{"workspaceId", "w"}}).answer.json,
            json("workspace is not available").dump());
  EXPECT_EQ(poll(id).answer.json, json("workspace is not available").dump());
  EXPECT_EQ(stop(id), "true");
}

TEST_F(WatcherCommands, TheSixtyFifthWatcherIsRefused) {
  std::vector<std::string> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(start());
  auto refused = call("phase_five_start_workspace_watcher", {{"workspaceId", "w"}});
  EXPECT_EQ(refused.answer.json, json("workspace watcher limit reached").dump());
  EXPECT_TRUE(poll(ids.back()).answer.ok);
  EXPECT_EQ(stop(ids.front()), "true");
  start();
}

}  // namespace
}  // namespace brindlemoor::files
