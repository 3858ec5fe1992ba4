#include "files/watch/watch_changes.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::files {
namespace {

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchEventKind;
using platform::WatchModifyKind;
using platform::WatchRenameMode;

const fs::path workspace_root = "/work/ws";

WatchEvent event(WatchEventKind kind, std::vector<fs::path> paths) {
  WatchEvent e;
  e.kind = kind;
  e.paths = std::move(paths);
  return e;
}
WatchEvent created(const std::string& relative) { return event(WatchEventKind::create, {workspace_root / relative}); }
WatchEvent removed(const std::string& relative) { return event(WatchEventKind::remove, {workspace_root / relative}); }
WatchEvent modified(const std::string& relative) {
  auto e = event(WatchEventKind::modify, {workspace_root / relative});
  e.modify = WatchModifyKind::data;
  return e;
}
WatchEvent renamed(WatchRenameMode mode, std::vector<fs::path> paths) {
  auto e = event(WatchEventKind::modify, std::move(paths));
  e.modify = WatchModifyKind::name;
  e.rename = mode;
  return e;
}

WorkspaceWatchEvent change(const std::string& path, WatchChangeType type, const std::string& from = "") {
  return {path, {type, from}, std::nullopt};
}

TEST(WatchChanges, MergesAPathsChangesWithinItsQuietPeriod) {
  struct Case {
    std::string name;
    std::vector<WatchEvent> events;
    std::vector<WorkspaceWatchEvent> reported;
  };
  const Case cases[] = {
      {"created then removed", {created("a"), removed("a")}, {}},
      {"removed then created", {removed("a"), created("a")}, {change("a", WatchChangeType::modified)}},
      {"created then modified", {created("a"), modified("a"), modified("a")}, {change("a", WatchChangeType::created)}},
      {"renamed then modified",
       {renamed(WatchRenameMode::both, {workspace_root / "x", workspace_root / "a"}), modified("a")},
       {change("a", WatchChangeType::renamed, "x")}},
      {"renamed then removed",
       {renamed(WatchRenameMode::both, {workspace_root / "x", workspace_root / "a"}), removed("a")},
       {change("a", WatchChangeType::removed)}},
      {"reported in first-seen order",
       {modified("b"), modified("a"), modified("b")},
       {change("b", WatchChangeType::modified), change("a", WatchChangeType::modified)}},
      {"a rename in one event",
       {renamed(WatchRenameMode::both, {workspace_root / "src/a", workspace_root / "src/b"})},
       {change("src/b", WatchChangeType::renamed, "src/a")}},
      {"a rename in halves",
       {renamed(WatchRenameMode::from, {workspace_root / "a"}), renamed(WatchRenameMode::to, {workspace_root / "b"})},
       {change("a", WatchChangeType::removed), change("b", WatchChangeType::created)}},
      {"renamed out of an ignored folder",
       {renamed(WatchRenameMode::both, {workspace_root / "node_modules/x", workspace_root / "src/x"})},
       {change("src/x", WatchChangeType::created)}},
      {"renamed into an ignored folder",
       {renamed(WatchRenameMode::both, {workspace_root / "src/x", workspace_root / "dist/x"})},
       {change("src/x", WatchChangeType::removed)}},
      {"ignored, outside and the root itself",
       {modified("src/build/app.js"), modified("dist"), modified(".git/HEAD"),
        event(WatchEventKind::modify, {"/elsewhere/a"}), event(WatchEventKind::modify, {workspace_root}),
        event(WatchEventKind::access, {workspace_root / "read"})},
       {}},
      {"names that only resemble ignored ones",
       {modified("build.rs"), modified("Build")},
       {change("build.rs", WatchChangeType::modified), change("Build", WatchChangeType::modified)}},
  };
  for (const auto& c : cases) {
    WatchChangeState state;
    for (const auto& e : c.events) merge_watch_event(state, workspace_root, e, 10);
    EXPECT_EQ(collect_due_changes(state, 10), c.reported) << c.name;
    EXPECT_TRUE(state.pending.empty()) << c.name;
  }
}

TEST(WatchChanges, EachChangeRestartsItsPathsQuietPeriod) {
  WatchChangeState state;
  state.debounce_ms = 75;
  for (std::uint64_t now = 0; now < 100; now += 10) merge_watch_event(state, workspace_root, modified("a"), now);
  EXPECT_TRUE(collect_due_changes(state, 90 + 74).empty());
  EXPECT_EQ(collect_due_changes(state, 90 + 75),
            std::vector<WorkspaceWatchEvent>{change("a", WatchChangeType::modified)});
}

TEST(WatchChanges, RelativePathsUseSlashes) {
  EXPECT_EQ(watch_relative_path(workspace_root, workspace_root / "src" / "main.rs"), "src/main.rs");
  EXPECT_EQ(watch_relative_path(workspace_root, workspace_root), std::nullopt);
  EXPECT_EQ(watch_relative_path(workspace_root, "/work/wsx/a"), std::nullopt);
  EXPECT_EQ(watch_relative_path(workspace_root, workspace_root / ".." / "a"), std::nullopt);
  EXPECT_EQ(watch_relative_path(workspace_root, "relative/a"), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::files
