// The stored team board: its load order, its strict decoding, and the two
// writes, against a real database.
#include "workspaces/team_boards/team_board_store.hpp"

#include <gtest/gtest.h>

#include "storage/engine/database.hpp"
#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

class TeamBoardStoreTest : public ::testing::Test {
 protected:
  TeamBoardStoreTest() {
    test::run_sql(db(),
                  "INSERT INTO teams (id,workspace_id,name,description,definition_json,created_at,updated_at) VALUES "
                  "('t1',NULL,'One','','{}','c','u'),('t2',NULL,'Two','','{}','c','u');");
  }

  storage::DatabaseHandle& db() { return *state->database; }

  // A row of the team with the given number, title and column text.
  void store(const std::string& id, std::optional<std::int64_t> number, const std::string& title,
             const std::string& column = "ready", const std::string& team = "t1") {
    test::run_statement(db(),
                        "INSERT INTO team_board_items (id, team_id, issue_number, title, column_name) "
                        "VALUES (?, ?, ?, ?, ?)",
                        id, team, number, title, column);
  }

  TeamBoardSnapshot load(const std::string& team = "t1") {
    auto board = load_team_board_items(db(), team);
    EXPECT_TRUE(board) << board.error().detail;
    return board.value_or(TeamBoardSnapshot{});
  }

  static std::vector<std::string> ids_of(const TeamBoardSnapshot& board) {
    std::vector<std::string> ids;
    for (const auto& item : board.items) ids.push_back(item.id);
    return ids;
  }

  static TeamBoardItem card(const std::string& id, const std::string& team_id = "t1") {
    return TeamBoardItem{.assignee = "Ada",
                         .body = "Body",
                         .column = TeamBoardColumn::in_progress,
                         .github_updated_at = "2024-05-01T00:00:00.000Z",
                         .id = id,
                         .issue_number = 3,
                         .labels = {"brindlemoor", "run:1a2b3c4d"},
                         .pending_sync = true,
                         .repository = "o/r",
                         .run_id = "run",
                         .source = TeamBoardItemSource::brindlemoor,
                         .team_id = team_id,
                         .title = "Card " + id,
                         .url = "https://github.com/o/r/issues/3"};
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = test::open_state(dir);
};

TEST_F(TeamBoardStoreTest, NumberedItemsComeFirstHighestFirstThenTitlesWithoutLetterCase) {
  store("unnumbered-b", std::nullopt, "Banana");
  store("seven", 7, "Seven");
  store("unnumbered-a", std::nullopt, "apple");
  store("twelve", 12, "Twelve");
  store("other-team", 99, "Elsewhere", "ready", "t2");
  const auto board = load();
  EXPECT_EQ(ids_of(board), (std::vector<std::string>{"twelve", "seven", "unnumbered-a", "unnumbered-b"}));
  // Never synchronised.
  EXPECT_EQ(board.last_synced_at, std::nullopt);
  EXPECT_EQ(board.error, std::nullopt);
  EXPECT_FALSE(board.syncing);
}

TEST_F(TeamBoardStoreTest, ARowThatDoesNotDecodeFailsTheWholeLoad) {
  const struct {
    const char* what;
    const char* update;
  } cases[] = {
      {"an option name for a column", "UPDATE team_board_items SET column_name = 'In Progress' WHERE id = 'bad'"},
      {"a column in other letter case", "UPDATE team_board_items SET column_name = 'Ready' WHERE id = 'bad'"},
      {"an unknown source", "UPDATE team_board_items SET source = 'gitlab' WHERE id = 'bad'"},
      {"labels that are not a list of texts", "UPDATE team_board_items SET labels_json = '[1]' WHERE id = 'bad'"},
  };
  for (const auto& c : cases) {
    test::run_sql(db(), "DELETE FROM team_board_items");
    store("good", 1, "Good");
    store("bad", 2, "Bad");
    test::run_sql(db(), c.update);
    auto board = load_team_board_items(db(), "t1");
    ASSERT_FALSE(board) << c.what;
    EXPECT_EQ(board.error().kind, storage::StorageErrorKind::DataInvalid) << c.what;
  }
}

TEST_F(TeamBoardStoreTest, ReplacingStoresTheListUnderTheTeamAndStampsTheSync) {
  store("old", 1, "Old");
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::set("Failed before."), true));
  ASSERT_TRUE(replace_team_board_items(db(), "t1", {card("a", "someone-else")}));
  auto board = load();
  ASSERT_EQ(ids_of(board), std::vector<std::string>{"a"});
  auto expected = card("a", "t1");
  EXPECT_EQ(board.items[0].team_id, "t1");
  EXPECT_EQ(write_team_board<nlohmann::json>(board)["items"][0],
            write_team_board<nlohmann::json>(TeamBoardSnapshot{.items = {expected}})["items"][0]);
  ASSERT_TRUE(board.last_synced_at);
  EXPECT_TRUE(board.last_synced_at->ends_with("Z")) << *board.last_synced_at;
  EXPECT_EQ(board.error, std::nullopt);
  EXPECT_FALSE(board.syncing);

  // An empty list empties the board and still stamps it.
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::set("Failed again."), false));
  test::run_sql(db(), "UPDATE team_board_sync SET last_synced_at = 'earlier'");
  ASSERT_TRUE(replace_team_board_items(db(), "t1", {}));
  board = load();
  EXPECT_TRUE(board.items.empty());
  EXPECT_NE(board.last_synced_at, "earlier");
  EXPECT_EQ(board.error, std::nullopt);
}

TEST_F(TeamBoardStoreTest, AReplacementThatFailsChangesNothing) {
  store("old", 1, "Old");
  store("theirs", 2, "Theirs", "done", "t2");
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::set("Kept."), false));
  const std::vector<std::vector<TeamBoardItem>> refused = {
      {card("a"), card("a")},       // one id twice
      {card("b"), card("theirs")},  // an id another team's board holds
  };
  for (const auto& items : refused) {
    EXPECT_FALSE(replace_team_board_items(db(), "t1", items));
    const auto board = load();
    EXPECT_EQ(ids_of(board), std::vector<std::string>{"old"});
    EXPECT_EQ(board.error, "Kept.");
    EXPECT_EQ(board.last_synced_at, std::nullopt);
  }
}

TEST_F(TeamBoardStoreTest, TheSyncStateKeepsOrSetsTheErrorAndNeverTheSyncTime) {
  // Keep on a team without a row creates the row.
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::keep(), true));
  auto board = load();
  EXPECT_EQ(board.last_synced_at, std::nullopt);
  EXPECT_EQ(board.error, std::nullopt);
  EXPECT_TRUE(board.syncing);

  ASSERT_TRUE(replace_team_board_items(db(), "t1", {}));
  const auto synced_at = load().last_synced_at;
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::set("Broken."), true));
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::keep(), false));
  board = load();
  EXPECT_EQ(board.error, "Broken.");
  EXPECT_FALSE(board.syncing);
  EXPECT_EQ(board.last_synced_at, synced_at);
  ASSERT_TRUE(team_board_sync_state(db(), "t1", BoardErrorChange::set(std::nullopt), false));
  EXPECT_EQ(load().error, std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::workspaces
