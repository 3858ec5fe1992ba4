#include "workspaces/records/stored_workspace.hpp"

#include <gtest/gtest.h>

#include "support/random/uuid.hpp"
#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;

const ipc::CommandError stored_invalid{"STORAGE_DATA_INVALID", "Stored workspace data is invalid."};

WorkspaceRecord record_with_tabs(std::string_view tabs_text) {
  WorkspaceRecord record;
  record.id = "w";
  record.path = "/w";
  record.name = "W";
  record.branch = "main";
  record.head_commit = "abc";
  record.active_tab_id = "tab";
  record.tabs = test::parse(tabs_text);
  record.is_visible = true;
  record.last_opened_at = "2024-05-01T00:00:00.000Z";
  return record;
}

const TerminalTab& only_terminal_tab(const WorkspaceSummary& summary) {
  static const TerminalTab none;
  if (summary.tabs.size() != 1 || !std::holds_alternative<TerminalTab>(summary.tabs[0].value)) {
    ADD_FAILURE() << "not one terminal tab";
    return none;
  }
  return std::get<TerminalTab>(summary.tabs[0].value);
}

TEST(WorkspaceSummaryFromRecord, ReadsAnEmptyRowAndRefusesOneThatDoesNotDecode) {
  auto empty = workspace_summary_from_record(record_with_tabs("[]"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tabs.empty());
  EXPECT_FALSE(empty->pane_layout);

  auto no_active_tab = record_with_tabs("[]");
  no_active_tab.active_tab_id.reset();
  EXPECT_EQ(workspace_summary_from_record(no_active_tab).error(), stored_invalid);
  EXPECT_EQ(workspace_summary_from_record(record_with_tabs(R"([{"type":"tasks","id":"x","name":"n"}])")).error(),
            stored_invalid);
  auto bad_layout = record_with_tabs("[]");
  bad_layout.pane_layout = json{{"activePaneId", "P"}};
  EXPECT_EQ(workspace_summary_from_record(bad_layout).error(), stored_invalid);
}

TEST(WorkspaceSummaryFromRecord, DropsTerminalsOfRetiredAgentsOnly) {
  const std::string sizes = R"("sizes":{"columns":[1],"rows":[1]})";
  auto mixed = workspace_summary_from_record(record_with_tabs(
      R"([{"type":"terminal","activeTerminalId":"g","id":"tab","layout":"grid","name":"T",)" + sizes +
      R"(,"terminals":[{"id":"g","kind":"gemini","name":"G"},{"id":"c","kind":"claude","name":"C"}]}])"));
  ASSERT_TRUE(mixed);
  const auto& kept = only_terminal_tab(*mixed);
  ASSERT_EQ(kept.terminals.size(), 1u);
  EXPECT_EQ(kept.terminals[0].id, "c");
  EXPECT_EQ(kept.active_terminal_id, "c");
  EXPECT_FALSE(kept.sizes);

  const std::string aider_only = R"([{"type":"terminal","activeTerminalId":"a","id":"tab","layout":"grid","name":"T",)"
                                 R"("terminals":[{"id":"a","kind":"aider","name":"A"}]}])";
  auto first = workspace_summary_from_record(record_with_tabs(aider_only));
  auto second = workspace_summary_from_record(record_with_tabs(aider_only));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(only_terminal_tab(*first).terminals.empty());
  const auto fresh = only_terminal_tab(*first).active_terminal_id;
  EXPECT_TRUE(support::parse_uuid(fresh));
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_NE(fresh, only_terminal_tab(*second).active_terminal_id);

  auto untouched = workspace_summary_from_record(
      record_with_tabs(R"([{"type":"terminal","activeTerminalId":"elsewhere","id":"tab","layout":"grid","name":"T",)" +
                       sizes + R"(,"terminals":[{"id":"c","kind":"codex","name":"C"}]}])"));
  ASSERT_TRUE(untouched);
  EXPECT_EQ(only_terminal_tab(*untouched).active_terminal_id, "elsewhere");
  EXPECT_TRUE(only_terminal_tab(*untouched).sizes);
}

class StoreWorkspaceSummary : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = test::open_state(dir);
  storage::DatabaseHandle& db() { return *state->database; }

  WorkspaceSummary summary_at(std::string id, std::string path) {
    auto summary = workspace_summary_from_record(record_with_tabs(test::one_terminal_tab)).value();
    summary.id = std::move(id);
    summary.path = std::move(path);
    return summary;
  }
};

TEST_F(StoreWorkspaceSummary, WritesNullsForAbsentValuesAndReadsBackTheSame) {
  const auto summary = summary_at("w", "/w");
  ASSERT_TRUE(store_workspace_summary(db(), summary));
  {
    auto guard = storage::lock_database(db());
    auto row = guard->connection().prepare(
        "SELECT project_id IS NULL, pane_layout_json IS NULL, repository_path IS NULL, is_visible, "
        "length(last_opened_at), terminal_profiles_json FROM workspaces WHERE id = 'w'");
    ASSERT_TRUE(row && *row->step());
    EXPECT_EQ(row->int64(0).value(), 1);
    EXPECT_EQ(row->int64(1).value(), 1);
    EXPECT_EQ(row->int64(2).value(), 1);
    EXPECT_EQ(row->int64(3).value(), 1);
    EXPECT_EQ(row->int64(4).value(), 24);
    EXPECT_EQ(row->text(5).value(),
              R"([{"activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",)"
              R"("terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1"}],"type":"terminal"}])");
  }
  EXPECT_EQ(load_workspace_summary(*state, "w").value(), summary);
}

TEST_F(StoreWorkspaceSummary, ReopensAHiddenFolderUnderItsOldId) {
  test::insert_workspace(db(), test::StoredRow("old").hidden());
  ASSERT_TRUE(store_workspace_summary(db(), summary_at("new", "/w/old")));
  EXPECT_EQ(load_workspace_summary(*state, "old").value().path, "/w/old");
  EXPECT_EQ(load_workspace_record(db(), "new").value(), std::nullopt);

  // The same id at another folder is a conflict the upsert does not resolve.
  EXPECT_EQ(store_workspace_summary(db(), summary_at("old", "/elsewhere")).error(),
            (ipc::CommandError{"STORAGE_FAILED", "Persistent workspace storage could not be updated."}));
}

// The JSON columns hold what the summary's sorted form holds under its keys,
// byte for byte, with every other column taken as it is.
TEST_F(StoreWorkspaceSummary, WritesTheJsonColumnsAsTheSortedFormOfTheSummary) {
  auto summary = summary_at("w", "/w");
  summary.project_id = "p";
  summary.repository_path = "/repo";
  summary.pane_layout = decode_workspace_pane_layout(test::parse(
      R"({"activePaneId":"b","root":{"type":"split","id":"s","direction":"vertical","ratio":0.25,"children":[)"
      R"({"type":"leaf","id":"a","tabIds":["tab"],"activeTabId":"tab"},{"type":"leaf","id":"b","tabIds":[]}]}})"))
                            .value();
  ASSERT_TRUE(store_workspace_summary(db(), summary));
  const json sorted = serialize_workspace_summary(summary);
  auto guard = storage::lock_database(db());
  auto row = guard->connection().prepare(
      "SELECT terminal_profiles_json, pane_layout_json, project_id, repository_path FROM workspaces WHERE id = 'w'");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(row->text(0).value(), sorted["tabs"].dump());
  EXPECT_EQ(row->text(1).value(), sorted["paneLayout"].dump());
  EXPECT_EQ(row->text(1).value(),
            R"({"activePaneId":"b","root":{"children":[{"activeTabId":"tab","id":"a","tabIds":["tab"],"type":"leaf"},)"
            R"({"activeTabId":null,"id":"b","tabIds":[],"type":"leaf"}],"direction":"vertical","id":"s","ratio":0.25,)"
            R"("type":"split"}})");
  EXPECT_EQ(row->text(2).value(), "p");
  EXPECT_EQ(row->text(3).value(), "/repo");
}

}  // namespace
}  // namespace brindlemoor::workspaces
