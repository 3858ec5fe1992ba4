#include "workspaces/records/workspace_lookups.hpp"

#include <gtest/gtest.h>

#include "workspace_test_support.hpp"
#include "workspaces/records/project_summary.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;

class WorkspaceLookups : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = test::open_state(dir);
  storage::DatabaseHandle& db() { return *state->database; }
};

TEST_F(WorkspaceLookups, ReadUnreadableJsonColumnsAsNothingRatherThanFailing) {
  test::insert_workspace(db(), test::StoredRow("w").with_tabs("not json").with_pane_layout("{broken"));
  auto record = load_workspace_record(db(), "w");
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->tabs, json::array());
  EXPECT_FALSE((*record)->pane_layout);
  EXPECT_EQ((*record)->path, "/w/w");
  EXPECT_TRUE((*record)->is_git_repository);

  EXPECT_EQ(load_workspace_record(db(), "none").value(), std::nullopt);
  test::run_sql(db(), "UPDATE workspaces SET dirty_files = 'many' WHERE id = 'w'");
  EXPECT_FALSE(load_workspace_record(db(), "w"));
}

TEST_F(WorkspaceLookups, TellMissingFromHiddenWorkspaces) {
  test::insert_workspace(db(), test::StoredRow("shown"));
  test::insert_workspace(db(), test::StoredRow("hidden").hidden());

  EXPECT_EQ(workspace_path_for_editor(*state, "shown").value(), std::filesystem::path("/w/shown"));
  EXPECT_EQ(workspace_path_for_editor(*state, "hidden").error(), "workspace is not available");
  EXPECT_EQ(workspace_path_for_editor(*state, "none").error(), "workspace was not found");
  EXPECT_EQ(workspace_path_for_editor(*state, "").error(), "workspace id is invalid");

  const ipc::CommandError not_found{"WORKSPACE_NOT_FOUND", "The selected workspace no longer exists."};
  EXPECT_EQ(require_visible_workspace(db(), "hidden").error(), not_found);
  EXPECT_EQ(require_visible_workspace(db(), "none").error(), not_found);
  EXPECT_EQ(require_visible_workspace(db(), "a/b").error(),
            (ipc::CommandError{"INVALID_ARGUMENT", "The desktop request is invalid."}));
  EXPECT_EQ(load_workspace_summary(*state, "shown").value().name, "Workspace shown");
}

TEST_F(WorkspaceLookups, FindOnlyVisibleWorkspacesUnderTheCallersLock) {
  test::insert_workspace(db(), test::StoredRow("shown"));
  test::insert_workspace(db(), test::StoredRow("hidden").hidden());
  auto guard = storage::lock_database(db());
  ASSERT_TRUE(guard);
  EXPECT_EQ(visible_workspace_exists(guard->connection(), "shown").value(), true);
  EXPECT_EQ(visible_workspace_exists(guard->connection(), "hidden").value(), false);
  EXPECT_EQ(visible_workspace_exists(guard->connection(), "none").value(), false);
}

TEST_F(WorkspaceLookups, AnswerBusyWhileAnotherConnectionHoldsTheDatabase) {
  test::insert_workspace(db(), test::StoredRow("w"));
  test::HeldWriteLock held(db());
  EXPECT_EQ(require_visible_workspace(db(), "w").error(),
            (ipc::CommandError{"STORAGE_BUSY", "Persistent workspace storage could not be updated."}));
  EXPECT_EQ(workspace_path_for_editor(*state, "w").error(), "workspace could not be loaded: storage is busy");
}

TEST_F(WorkspaceLookups, ListRecordsLeniently) {
  test::insert_workspace(db(), test::StoredRow("a"));
  test::insert_workspace(db(), test::StoredRow("c"));
  test::insert_workspace(db(), test::StoredRow("bad"));
  test::run_sql(db(), "UPDATE workspaces SET name = x'41' WHERE id = 'bad'");
  auto guard = storage::lock_database(db());
  ASSERT_TRUE(guard);
  auto records = load_workspace_records(guard->connection(), {"c", "gone", "bad", "a"});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "c");
  EXPECT_EQ(records[1].id, "a");
}

TEST_F(WorkspaceLookups, LoadProjectsByIdAsTheirSevenTexts) {
  test::run_sql(db(),
                "INSERT INTO projects (id,path,name,repository_path,default_branch,kind,created_at) VALUES "
                "('p','/p','P','/p','main','git','2024-01-01T00:00:00.000Z')");
  const ProjectSummary expected{"git", "2024-01-01T00:00:00.000Z", "main", "p", "P", "/p", "/p"};
  EXPECT_EQ(load_project_record(db(), "p").value(), expected);
  EXPECT_EQ(load_project_record(db(), "q").value(), std::nullopt);
  EXPECT_EQ(write_project_summary<nlohmann::ordered_json>(expected).dump(),
            R"({"kind":"git","createdAt":"2024-01-01T00:00:00.000Z","defaultBranch":"main","id":"p","name":"P",)"
            R"("path":"/p","repositoryPath":"/p"})");
}

}  // namespace
}  // namespace brindlemoor::workspaces
