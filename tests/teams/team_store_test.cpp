#include "teams/team_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "storage/opening/open_database.hpp"

namespace brindlemoor::teams {
namespace {

using storage::StorageErrorKind;

const std::string member =
    R"({"agent":"claude","enabled":true,"id":"6f9619ff-8b86-4d01-b42d-00c04fc964ff","instructions":"",)"
    R"("name":"Planner","role":"orchestrator","rolePreset":"orchestrator","sortOrder":0})";
const std::string policy =
    R"({"autoDispatchValidPlans":false,"maxConcurrentWorkers":2,"maxRevisionRounds":1,"maxWorkItems":5})";
const std::string github =
    R"({"enabled":true,"projectId":"P","projectNumber":3,"projectOwner":"o","projectTitle":"T","projectUrl":"u",)"
    R"("repository":"o/r","statusFieldId":"F","statusMapping":{"review":"1","done":"2","review":"3"},)"
    R"("statusNames":{},"extra":1})";

class TeamStoreTest : public ::testing::Test {
 protected:
  // A team row "t" of the workspace "w" with the given definition text.
  void store(const std::string& definition, const char* workspace = "w") {
    auto db = storage::lock_database(*database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute("DELETE FROM teams"));
    ASSERT_TRUE(db->connection().execute(
        "INSERT INTO teams (id, workspace_id, name, description, definition_json, created_at, updated_at) "
        "VALUES ('t', ?, 'Alpha', '', ?, 'c', 'u')",
        workspace ? std::optional<std::string>(workspace) : std::nullopt, definition));
  }
  storage::StorageResult<std::optional<TeamSummary>> load(std::string_view id = "t") {
    auto db = storage::lock_database(*database);
    return load_team(db->connection(), id);
  }

  testing::TempDir dir;
  std::shared_ptr<storage::DatabaseHandle> database = storage::open_database(dir.path())->database;
};

TEST_F(TeamStoreTest, AStoredDefinitionLoadsAsItWasStoredAndIsWrittenBackInItsForm) {
  store(R"({"policy":)" + policy + R"(,"members":[)" + member + R"(],"github":)" + github + R"(,"other":[]})");
  const auto team = load();
  ASSERT_TRUE(team && *team) << (team ? "no team" : team.error().detail);
  EXPECT_EQ((*team)->workspace_id, "w");
  EXPECT_EQ((*team)->members.size(), 1u);  // one member breaks the team rules, and still loads
  ASSERT_TRUE((*team)->github);
  EXPECT_EQ((*team)->github->status_mapping, (std::map<std::string, std::string>{{"done", "2"}, {"review", "3"}}));
  EXPECT_FALSE(validate_team_for_storage(**team));
  const std::string written = serialize_team_definition(**team).dump();
  EXPECT_TRUE(written.starts_with(R"({"github":{"enabled":true,"projectId":"P",)")) << written;
  EXPECT_NE(written.find(R"("statusMapping":{"done":"2","review":"3"},"statusNames":{}},"members":[{)"),
            std::string::npos)
      << written;

  store(R"({"github":null,"policy":)" + policy + "}");
  EXPECT_TRUE(load().value()->members.empty());
  EXPECT_FALSE(load().value()->github);
  EXPECT_EQ(serialize_team_definition(*load().value()).dump(),
            R"({"github":null,"members":[],"policy":)" + policy + "}");
  EXPECT_FALSE(load("T").value());  // ids are compared as given
}

TEST_F(TeamStoreTest, ADefinitionThatDoesNotReadIsInvalidData) {
  for (const std::string& definition : std::vector<std::string>{
           "null",
           "[]",
           "not json",
           R"({"members":[]})",
           R"({"policy":{"autoDispatchValidPlans":false,"maxConcurrentWorkers":2,"maxRevisionRounds":1}})",
           R"({"github":{"enabled":true},"policy":)" + policy + "}",
           R"({"members":null,"policy":)" + policy + "}",
           R"({"policy":)" + policy + R"(,"policy":)" + policy + "}",
           R"({"members":[{"agent":"claude","agent":"codex"}],"policy":)" + policy + "}",
       }) {
    store(definition);
    const auto team = load();
    ASSERT_FALSE(team) << definition;
    EXPECT_EQ(team.error().kind, StorageErrorKind::DataInvalid) << definition;
  }
}

TEST_F(TeamStoreTest, AListFailsAsAWholeOnAMissingOrUnboundTeam) {
  store(R"({"policy":)" + policy + "}", nullptr);
  EXPECT_EQ(load().error().kind, StorageErrorKind::InvalidInput);
  store(R"({"policy":)" + policy + "}");
  auto db = storage::lock_database(*database);
  const std::vector<std::string> ids{"t", "t"};
  EXPECT_EQ(load_teams_by_ids(db->connection(), ids).value().size(), 2u);
  const std::vector<std::string> with_missing{"t", "gone"};
  EXPECT_EQ(load_teams_by_ids(db->connection(), with_missing).error().kind, StorageErrorKind::InvalidInput);
}

TEST_F(TeamStoreTest, ABoardRowIsReadAsItsStoredTexts) {
  store(R"({"policy":)" + policy + "}");
  auto db = storage::lock_database(*database);
  auto& connection = db->connection();
  ASSERT_TRUE(connection.execute(
      "INSERT INTO team_board_items (id, team_id, issue_number, title, body, column_name, labels_json, source, "
      "pending_sync) VALUES ('i', 't', 7, 'Fix', 'b', 'Nowhere', 'not a list', 'github', 2)"));
  const auto select = [&] {
    auto row = connection.prepare(std::string("SELECT ") + std::string(team_board_item_columns) +
                                  " FROM team_board_items");
    EXPECT_TRUE(row && row->step().value_or(false));
    return row;
  };
  {
    auto row = select();
    const auto item = read_team_board_item_row(*row);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->issue_number, 7);
    EXPECT_EQ(item->column_name, "Nowhere");
    EXPECT_EQ(item->labels_json, "not a list");
    EXPECT_TRUE(item->pending_sync);
    EXPECT_FALSE(item->url || item->run_id);
  }

  ASSERT_TRUE(connection.execute("UPDATE team_board_items SET title = CAST(x'ff' AS TEXT)"));
  EXPECT_EQ(read_team_board_item_row(*select()).error().kind, StorageErrorKind::Sqlite);
  ASSERT_TRUE(connection.execute("UPDATE team_board_items SET title = 'Fix', issue_number = 'seven'"));
  EXPECT_EQ(read_team_board_item_row(*select()).error().kind, StorageErrorKind::Sqlite);
}

}  // namespace
}  // namespace brindlemoor::teams
