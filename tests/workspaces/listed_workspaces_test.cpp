#include "workspaces/snapshot/listed_workspaces.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "workspace_test_support.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

namespace brindlemoor::workspaces {
namespace {

// The summary of the row as read afresh, and its answer text.
WorkspaceSummary read_afresh(storage::DatabaseHandle& db, const std::string& id) {
  auto record = load_workspace_record(db, id);
  EXPECT_TRUE(record && *record);
  return workspace_summary_from_record(**record).value();
}

std::string text_of(const WorkspaceSummary& summary) {
  std::string text;
  support::JsonTextWriter out(text);
  write_workspace_summary_text(out, summary);
  return text;
}

// What a snapshot keeps of a row must not outlive the row's values: each
// change below follows a snapshot that kept the row as it was.
TEST(ListedWorkspaces, ASnapshotAfterAChangeShowsTheChangedRow) {
  const std::string browser_tab = R"([{"type":"browser","id":"tab","name":"B","url":"https://changed"}])";
  const std::string layout = R"({"activePaneId":"p","root":{"type":"leaf","id":"p","tabIds":["tab"]}})";
  const std::vector<std::string> changes = {
      "UPDATE workspaces SET name = 'Renamed'",
      "UPDATE workspaces SET dirty_files = 7, branch = 'topic'",
      "UPDATE workspaces SET repository_path = '/r', project_id = 'p1'",
      "UPDATE workspaces SET terminal_profiles_json = '" + browser_tab + "'",
      "UPDATE workspaces SET pane_layout_json = '" + layout + "'",
      "UPDATE workspaces SET pane_layout_json = NULL",
      "UPDATE workspaces SET is_git_repository = 0",
      "UPDATE workspaces SET name = 'Renamed'",  // the same values once more
  };
  testing::TempDir dir;
  auto state = test::open_state(dir);
  test::insert_workspace(*state->database, test::StoredRow("w"));
  ASSERT_TRUE(load_desktop_snapshot(*state, std::nullopt));
  for (const auto& change : changes) {
    SCOPED_TRACE(change);
    test::run_sql(*state->database, change);
    auto loaded = load_desktop_snapshot(*state, std::nullopt);
    ASSERT_TRUE(loaded);
    const WorkspaceSummary expected = read_afresh(*state->database, "w");
    ASSERT_EQ(loaded->workspaces.size(), 1u);
    EXPECT_EQ(loaded->workspaces[0], expected);
    const std::string text = encode_desktop_snapshot(std::move(*loaded));
    EXPECT_NE(text.find(R"("workspace":)" + text_of(expected) + R"(,"workspaces":[)" + text_of(expected) + "]}"),
              std::string::npos);
  }
  test::run_sql(*state->database, "UPDATE workspaces SET is_visible = 0");
  auto hidden = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->workspaces.empty());
}

// What a program just started makes ahead of its first snapshot stands only
// for rows unchanged since: a row changed after it, or added, is read afresh.
TEST(ListedWorkspaces, AListingMadeAheadStandsOnlyForRowsUnchangedSinceIt) {
  testing::TempDir dir;
  auto state = test::open_state(dir);
  test::insert_workspace(*state->database, test::StoredRow("a"));
  test::insert_workspace(*state->database, test::StoredRow("b"));
  make_listing_ahead(*state->database, std::stop_token());
  test::run_sql(*state->database, "UPDATE workspaces SET name = 'Renamed' WHERE id = 'b'");
  test::insert_workspace(*state->database, test::StoredRow("c"));
  auto loaded = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->workspaces.size(), 3U);
  for (const auto& summary : loaded->workspaces) EXPECT_EQ(summary, read_afresh(*state->database, summary.id));
  EXPECT_EQ(read_afresh(*state->database, "b").name, "Renamed");
}

// Two data folders hold a workspace of the same id with other values.
TEST(ListedWorkspaces, TheSameIdInAnotherDataFolderIsReadFromItsOwnRow) {
  testing::TempDir first_dir;
  testing::TempDir second_dir;
  auto first = test::open_state(first_dir);
  auto second = test::open_state(second_dir);
  test::insert_workspace(*first->database, test::StoredRow("w"));
  test::insert_workspace(*second->database, test::StoredRow("w"));
  test::run_sql(*second->database, "UPDATE workspaces SET name = 'Other'");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(load_desktop_snapshot(*first, std::nullopt)->workspaces.at(0).name, "Workspace w");
    EXPECT_EQ(load_desktop_snapshot(*second, std::nullopt)->workspaces.at(0).name, "Other");
  }
}

// A summary changed after it was read is written as it is now, not as read.
TEST(ListedWorkspaces, TheAnswerWritesASummaryChangedAfterReading) {
  testing::TempDir dir;
  auto state = test::open_state(dir);
  test::insert_workspace(*state->database, test::StoredRow("w"));
  auto loaded = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(loaded);
  loaded->workspaces[0].name = "Changed";
  loaded->workspace->branch = "elsewhere";
  const std::string text = encode_desktop_snapshot(std::move(*loaded));
  EXPECT_NE(text.find(R"("branch":"elsewhere")"), std::string::npos);
  EXPECT_NE(text.find(R"("name":"Changed")"), std::string::npos);
  EXPECT_EQ(text.find(R"("name":"Workspace w")"), text.rfind(R"("name":"Workspace w")"));
}

// A snapshot's summaries are the ones kept of the rows: changing one through
// a snapshot, or through a copy of its list, changes nothing else.
TEST(ListedWorkspaces, ASummaryChangedThroughOneListStaysInThatList) {
  testing::TempDir dir;
  auto state = test::open_state(dir);
  test::insert_workspace(*state->database, test::StoredRow("v"));
  test::insert_workspace(*state->database, test::StoredRow("w"));
  const WorkspaceSummary v = read_afresh(*state->database, "v");
  const WorkspaceSummary w = read_afresh(*state->database, "w");
  auto first = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(first);
  SharedWorkspaceSummaries copy = first->workspaces;
  first->workspaces[0].name = "Changed";
  copy.at(1).name = "Copied";
  WorkspaceSummary added = w;
  added.id = "x";
  first->workspaces.push_back(std::make_shared<const WorkspaceSummary>(added));

  const auto names = [](const SharedWorkspaceSummaries& list) {
    std::vector<std::string> out;
    for (const auto& summary : list) out.push_back(summary.name);
    return out;
  };
  EXPECT_EQ(names(first->workspaces), (std::vector<std::string>{"Changed", w.name, w.name}));
  EXPECT_EQ(std::as_const(first->workspaces)[2].id, "x");
  EXPECT_EQ(names(copy), (std::vector<std::string>{v.name, "Copied"}));

  auto second = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(names(second->workspaces), (std::vector<std::string>{v.name, w.name}));
  const std::string text = encode_desktop_snapshot(std::move(*second));
  EXPECT_NE(text.find(R"("workspaces":[)" + text_of(v) + "," + text_of(w) + "]}"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::workspaces
