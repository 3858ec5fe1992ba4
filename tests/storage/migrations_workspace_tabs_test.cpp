#include "storage/migrations/workspace_tabs.hpp"

#include "storage/engine/database.hpp"
#include "storage/migrations/schema.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/random/uuid.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

bool is_new_uuid(const json& value) {
  if (!value.is_string()) return false;
  auto parsed = support::parse_uuid(value.get<std::string>());
  return parsed && parsed->version() == 4 && support::to_string(*parsed) == value.get<std::string>();
}

struct StoredTabs {
  json tabs;
  std::optional<std::string> active_tab_id;
  std::optional<std::string> layout;  // as stored, byte for byte
};

class WorkspaceTabMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "tabs.sqlite");
    ASSERT_TRUE(opened);
    db = std::move(*opened);
    auto applied = db->execute_batch(schema_text());
    ASSERT_TRUE(applied) << applied.error().detail;
  }

  void add_workspace(const std::string& id, std::string_view tabs, std::optional<std::string> active = std::nullopt,
                     std::optional<std::string> layout = std::nullopt, int visible = 1) {
    auto inserted = db->execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, active_tab_id, "
        "pane_layout_json, is_visible, last_opened_at) VALUES (?, ?, ?, 'main', 'abc', ?, ?, ?, ?, "
        "'2024-01-01T00:00:00.000Z')",
        id, "C:\\work\\" + id, id, tabs, active, layout, visible);
    ASSERT_TRUE(inserted) << inserted.error().detail;
  }

  void set_tabs(const std::string& id, std::string_view tabs) {
    ASSERT_TRUE(db->execute("UPDATE workspaces SET terminal_profiles_json = ? WHERE id = ?", tabs, id));
  }

  StoredTabs stored(const std::string& id) {
    auto row =
        db->prepare("SELECT terminal_profiles_json, active_tab_id, pane_layout_json FROM workspaces WHERE id = ?");
    EXPECT_TRUE(row && row->bind_all(id) && row->step().value_or(false));
    return {json::parse(row->text(0).value()), row->optional_text(1).value(), row->optional_text(2).value()};
  }

  void migrate_tabs() {
    auto migrated = migrate_workspace_tabs(*db);
    ASSERT_TRUE(migrated) << migrated.error().detail;
  }

  void migrate_grid() {
    auto migrated = migrate_terminal_grid_default(*db);
    ASSERT_TRUE(migrated) << migrated.error().detail;
  }

  testing::TempDir dir;
  std::unique_ptr<Connection> db;
};

// The rebuilt layout: one leaf holding every tab, the leaf itself in focus.
void expect_single_leaf(const StoredTabs& row, const std::vector<std::string>& tab_ids,
                        const std::optional<std::string>& active_tab) {
  ASSERT_TRUE(row.layout);
  const json layout = json::parse(*row.layout);
  const json& root = layout.at("root");
  EXPECT_EQ(root.at("type"), "leaf");
  EXPECT_EQ(root.at("tabIds"), json(tab_ids));
  EXPECT_EQ(root.at("activeTabId"), active_tab ? json(*active_tab) : json(nullptr));
  EXPECT_TRUE(is_new_uuid(root.at("id")));
  EXPECT_EQ(layout.at("activePaneId"), root.at("id"));
}

TEST_F(WorkspaceTabMigration, WorkspacesWithoutTabsGetTheDefaultTerminalTab) {
  struct Case {
    std::string id;
    std::string_view tabs;
    int visible;
  };
  const Case cases[] = {
      {"empty", "[]", 1},
      {"hidden", "[]", 0},
      {"only-tasks", R"([{"type":"tasks","id":"t1"},{"type":"tasks","id":"t2"}])", 1},
      {"not-json", "[{", 1},
      {"not-an-array", R"({"type":"terminal","id":"x"})", 1},
  };
  for (const auto& c : cases) add_workspace(c.id, c.tabs, std::string("stale"), std::nullopt, c.visible);
  migrate_tabs();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const StoredTabs row = stored(c.id);
    ASSERT_EQ(row.tabs.size(), 1U);
    const json& tab = row.tabs[0];
    EXPECT_EQ(tab.at("type"), "terminal");
    EXPECT_EQ(tab.at("name"), "Terminals");
    EXPECT_EQ(tab.at("layout"), "grid");
    EXPECT_TRUE(is_new_uuid(tab.at("id")));
    ASSERT_EQ(tab.at("terminals").size(), 1U);
    const json& profile = tab.at("terminals")[0];
    EXPECT_EQ(profile.at("kind"), "powershell");
    EXPECT_EQ(profile.at("name"), "PowerShell 1");
    EXPECT_TRUE(is_new_uuid(profile.at("id")));
    EXPECT_EQ(tab.at("activeTerminalId"), profile.at("id"));
    EXPECT_NE(tab.at("id"), profile.at("id"));

    const std::string tab_id = tab.at("id").get<std::string>();
    EXPECT_EQ(row.active_tab_id, tab_id);
    expect_single_leaf(row, {tab_id}, tab_id);
  }
}

TEST_F(WorkspaceTabMigration, WrapsAnOldProfileListIntoOneTerminalTab) {
  const json profiles = json::parse(R"([
      {"id":"p1","kind":"powershell","name":"PowerShell 1"},
      {"id":"p2","kind":"claude","name":"Claude 1","model":"m"}])");
  add_workspace("old", profiles.dump());
  add_workspace("odd", R"([{"kind":"cmd","name":"no id"},"stray"])");
  migrate_tabs();

  const StoredTabs old = stored("old");
  ASSERT_EQ(old.tabs.size(), 1U);
  EXPECT_EQ(old.tabs[0].at("type"), "terminal");
  EXPECT_EQ(old.tabs[0].at("name"), "Terminals");
  EXPECT_EQ(old.tabs[0].at("layout"), "grid");
  EXPECT_EQ(old.tabs[0].at("terminals"), profiles);
  EXPECT_EQ(old.tabs[0].at("activeTerminalId"), "p1");
  EXPECT_EQ(old.active_tab_id, old.tabs[0].at("id").get<std::string>());

  // Without an identifier on the first profile the tab still gets a focus,
  // and every element is carried over as it was.
  const StoredTabs odd = stored("odd");
  ASSERT_EQ(odd.tabs.size(), 1U);
  EXPECT_TRUE(is_new_uuid(odd.tabs[0].at("activeTerminalId")));
  EXPECT_EQ(odd.tabs[0].at("terminals"), json::parse(R"([{"kind":"cmd","name":"no id"},"stray"])"));
}

TEST_F(WorkspaceTabMigration, KeepsTabListsDropsTasksTabsAndRepairsTheSelection) {
  struct Case {
    std::string id;
    std::string_view tabs;
    std::optional<std::string> active;
    std::vector<std::string> expected_ids;
    std::optional<std::string> expected_active;
  };
  const Case cases[] = {
      {"tasks-and-editor",
       R"([{"type":"tasks","id":"t"},{"type":"editor","id":"e1","name":"a.rs"}])",
       "t",
       {"e1"},
       "e1"},
      {"unknown-active", R"([{"type":"editor","id":"e1"},{"type":"browser","id":"b1"}])", "gone", {"e1", "b1"}, "e1"},
      {"null-active",
       R"([{"type":"browser","id":"b1"},{"type":"editor","id":"e1"}])",
       std::nullopt,
       {"b1", "e1"},
       "b1"},
      {"valid-active", R"([{"type":"editor","id":"e1"},{"type":"terminal","id":"t1"}])", "t1", {"e1", "t1"}, "t1"},
      // A list that starts with a result tab is a tab list like any other.
      {"result-first",
       R"([{"type":"result","id":"r1","name":"Run"},{"type":"editor","id":"e1"}])",
       std::nullopt,
       {"r1", "e1"},
       "r1"},
      // Without an identifier on the first tab there is nothing to select.
      {"first-without-id",
       R"([{"type":"editor","name":"x"},{"type":"editor","id":"e2"}])",
       std::nullopt,
       {"e2"},
       std::nullopt},
  };
  for (const auto& c : cases) add_workspace(c.id, c.tabs, c.active);
  migrate_tabs();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const StoredTabs row = stored(c.id);
    std::vector<std::string> ids;
    for (const auto& tab : row.tabs) {
      if (tab.contains("id")) ids.push_back(tab.at("id").get<std::string>());
    }
    EXPECT_EQ(ids, c.expected_ids);
    EXPECT_EQ(row.active_tab_id, c.expected_active);
    // The leaf's focus falls back to the first tab that has an identifier.
    expect_single_leaf(row, c.expected_ids, c.expected_active ? c.expected_active : c.expected_ids.front());
  }
  // Tabs that stay are kept whole.
  EXPECT_EQ(stored("tasks-and-editor").tabs, json::parse(R"([{"type":"editor","id":"e1","name":"a.rs"}])"));
}

TEST_F(WorkspaceTabMigration, KeepsOnlyAOneLeafLayoutThatListsTheTabsInOrder) {
  const std::string tabs = R"([{"type":"editor","id":"e1"},{"type":"editor","id":"e2"}])";
  struct Case {
    std::string id;
    std::optional<std::string> layout;
    bool kept;
  };
  const Case cases[] = {
      {"valid",
       R"({ "root": {"type":"leaf", "tabIds":["e1","e2"], "id":"p", "activeTabId":"e2"}, "activePaneId":"p" })", true},
      {"null-active-tab",
       R"({"activePaneId":"p","root":{"activeTabId":null,"id":"p","tabIds":["e1","e2"],"type":"leaf"}})", true},
      {"non-string-ids-skipped", R"({"activePaneId":"p","root":{"id":"p","tabIds":["e1",7,"e2",null],"type":"leaf"}})",
       true},
      {"other-order", R"({"activePaneId":"p","root":{"activeTabId":"e1","id":"p","tabIds":["e2","e1"],"type":"leaf"}})",
       false},
      {"missing-tab", R"({"activePaneId":"p","root":{"activeTabId":"e1","id":"p","tabIds":["e1"],"type":"leaf"}})",
       false},
      {"no-active-pane", R"({"root":{"activeTabId":"e1","id":"p","tabIds":["e1","e2"],"type":"leaf"}})", false},
      {"active-tab-elsewhere",
       R"({"activePaneId":"p","root":{"activeTabId":"x","id":"p","tabIds":["e1","e2"],"type":"leaf"}})", false},
      {"split-root",
       R"({"activePaneId":"a","root":{"type":"split","id":"s","direction":"horizontal","ratio":0.5,"children":[)"
       R"({"type":"leaf","id":"a","tabIds":["e1"]},{"type":"leaf","id":"b","tabIds":["e2"]}]}})",
       false},
      {"not-json", "{\"activePaneId\":", false},
      {"missing", std::nullopt, false},
  };
  for (const auto& c : cases) add_workspace(c.id, tabs, std::string("e1"), c.layout);
  migrate_tabs();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const StoredTabs row = stored(c.id);
    if (c.kept) {
      EXPECT_EQ(row.layout, c.layout);
    } else {
      expect_single_leaf(row, {"e1", "e2"}, "e1");
    }
  }
}

TEST_F(WorkspaceTabMigration, ASecondRunChangesNothing) {
  add_workspace("old", R"([{"id":"p1","kind":"powershell","name":"PowerShell 1"}])");
  add_workspace("empty", "[]");
  migrate_tabs();
  const StoredTabs old = stored("old");
  const StoredTabs empty = stored("empty");
  migrate_tabs();
  for (const auto& [id, before] : {std::pair{"old", old}, std::pair{"empty", empty}}) {
    const StoredTabs after = stored(id);
    EXPECT_EQ(after.tabs, before.tabs) << id;
    EXPECT_EQ(after.active_tab_id, before.active_tab_id) << id;
    EXPECT_EQ(after.layout, before.layout) << id;
  }
}

// Later starts pass over the rows they checked before, but still bring up to
// date a row written since then, whatever wrote it.
TEST_F(WorkspaceTabMigration, LaterRunsCheckOnlyTheRowsWrittenSince) {
  add_workspace("kept", R"([{"id":"p1","kind":"powershell","name":"PowerShell 1"}])");
  add_workspace("rewritten", "[]");
  migrate_tabs();
  const StoredTabs kept = stored("kept");
  const auto checked = read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value();
  ASSERT_TRUE(checked);

  set_tabs("rewritten", R"([{"id":"p2","kind":"powershell","name":"PowerShell 2"}])");
  add_workspace("added", R"([{"type":"tasks","id":"x"}])");
  migrate_tabs();
  const StoredTabs rewritten = stored("rewritten");
  ASSERT_EQ(rewritten.tabs.size(), 1U);
  EXPECT_EQ(rewritten.tabs[0].at("type"), "terminal");
  EXPECT_EQ(rewritten.tabs[0].at("terminals")[0].at("id"), "p2");
  EXPECT_EQ(stored("added").tabs[0].at("type"), "terminal");
  const StoredTabs still = stored("kept");
  EXPECT_EQ(still.tabs, kept.tabs);
  EXPECT_EQ(still.layout, kept.layout);
  EXPECT_NE(read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value(), checked);

  // A row removed and the rest unchanged: the list forgets it.
  ASSERT_TRUE(db->execute("DELETE FROM workspaces WHERE id = 'added'"));
  migrate_tabs();
  const auto after_removal = read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value();
  ASSERT_TRUE(after_removal);
  EXPECT_EQ(after_removal->find("added "), std::string::npos);
  EXPECT_NE(after_removal->find("kept "), std::string::npos);
}

// A start after no write reads no row, and leaves even a list it would not
// agree with as it is; a write by any writer, or a table whose triggers are
// gone, brings back the check.
TEST_F(WorkspaceTabMigration, AStartAfterNoWriteReadsNoRow) {
  add_workspace("a", R"([{"id":"p1","kind":"powershell","name":"PowerShell 1"}])");
  migrate_tabs();
  ASSERT_TRUE(write_runtime_meta(*db, meta_keys::workspace_tabs_checked, "not a list"));
  const auto changes_before = sqlite3_total_changes64(db->raw());
  migrate_tabs();
  EXPECT_EQ(sqlite3_total_changes64(db->raw()), changes_before);
  EXPECT_EQ(read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value(), "not a list");

  set_tabs("a", R"([{"type":"tasks","id":"x"}])");
  migrate_tabs();
  EXPECT_EQ(stored("a").tabs[0].at("type"), "terminal");

  ASSERT_TRUE(db->execute_batch("DROP TRIGGER workspace_tabs_updated"));
  ASSERT_TRUE(db->execute_batch(R"(UPDATE workspaces SET terminal_profiles_json = '[{"type":"tasks","id":"x"}]')"));
  migrate_tabs();
  EXPECT_EQ(stored("a").tabs[0].at("type"), "terminal");
  auto triggers = db->prepare("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'workspaces'");
  ASSERT_TRUE(triggers && triggers->step().value_or(false));
  EXPECT_EQ(triggers->int64(0).value(), 3);
}

// However the list of checked rows was left, in step with the table or not,
// a run brings every row written since up to date, passes over the others and
// leaves the list of every row in table order. A list in step with unchanged
// rows is not written at all.
TEST_F(WorkspaceTabMigration, LeavesTheCheckedListInTableOrderHoweverItWasLeft) {
  add_workspace("a", R"([{"id":"p1","kind":"powershell","name":"PowerShell 1"}])");
  add_workspace("b", R"([{"type":"browser","id":"b1"}])", std::string("b1"));
  add_workspace("c", "[]");
  migrate_tabs();
  const std::string listed = read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value().value();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listed.size();) {
    const std::size_t end = listed.find('\n', at) + 1;
    lines.push_back(listed.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(lines.size(), 3U);
  const std::string &a = lines[0], &b = lines[1], &c = lines[2];
  ASSERT_TRUE(a.starts_with("a ") && b.starts_with("b ") && c.starts_with("c "));
  const StoredTabs a_before = stored("a");
  const StoredTabs b_before = stored("b");
  const StoredTabs c_before = stored("c");
  const std::string b_tabs_text = [&] {
    auto row = db->prepare("SELECT terminal_profiles_json FROM workspaces WHERE id = 'b'");
    EXPECT_TRUE(row && row->step().value_or(false));
    return row->text(0).value();
  }();

  struct Case {
    std::string name;
    std::string list;
    bool b_written_since;
    bool rewritten;  // to `listed`; otherwise left as it was
  };
  const Case cases[] = {
      {"in step", listed, false, false},
      {"in step, b written since", listed, true, true},
      {"reversed", c + b + a, false, true},
      {"reversed, b written since", c + b + a, true, true},
      {"a removed row listed first", "gone 0123456789abcdef\n" + listed, true, true},
      {"a row missing", a + c, false, true},
      {"a stale digest", a + "b 0123456789abcdef\n" + c, false, true},
      {"a line listed twice", a + a + b + c, false, true},
      {"a line without a digest", "b\n" + listed, false, true},
      {"no final newline", listed.substr(0, listed.size() - 1), false, false},
      {"empty", "", false, true},
  };
  for (const auto& [name, list, b_written_since, rewritten] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_runtime_meta(*db, meta_keys::workspace_tabs_checked, list));
    // The list is read only after a write: as if a row had been written.
    ASSERT_TRUE(write_runtime_meta(*db, meta_keys::workspace_tabs_written, "1"));
    if (b_written_since) set_tabs("b", "[]");
    const auto changes_before = sqlite3_total_changes64(db->raw());
    migrate_tabs();

    if (!rewritten) {
      // The one change is the mark of the write, cleared.
      EXPECT_EQ(sqlite3_total_changes64(db->raw()), changes_before + 1);
    }
    for (const auto& [id, before] : {std::pair{"a", a_before}, std::pair{"c", c_before}}) {
      const StoredTabs after = stored(id);
      EXPECT_EQ(after.tabs, before.tabs) << id;
      EXPECT_EQ(after.active_tab_id, before.active_tab_id) << id;
      EXPECT_EQ(after.layout, before.layout) << id;
    }
    const StoredTabs b_after = stored("b");
    const auto now_listed = read_runtime_meta(*db, meta_keys::workspace_tabs_checked).value().value();
    if (!b_written_since) {
      EXPECT_EQ(b_after.tabs, b_before.tabs);
      EXPECT_EQ(b_after.layout, b_before.layout);
      EXPECT_EQ(now_listed, rewritten ? listed : list);
      continue;
    }
    // "[]" came out as the default terminal tab, and the list holds its digest.
    ASSERT_EQ(b_after.tabs.size(), 1U);
    EXPECT_EQ(b_after.tabs[0].at("type"), "terminal");
    EXPECT_EQ(b_after.active_tab_id, b_after.tabs[0].at("id").get<std::string>());
    ASSERT_TRUE(now_listed.starts_with(a) && now_listed.ends_with(c));
    const std::string b_now = now_listed.substr(a.size(), now_listed.size() - a.size() - c.size());
    EXPECT_TRUE(b_now.starts_with("b ") && b_now.ends_with("\n") && b_now != b) << b_now;
    // A later run finds the list in step and writes nothing.
    const auto changes_after = sqlite3_total_changes64(db->raw());
    migrate_tabs();
    EXPECT_EQ(sqlite3_total_changes64(db->raw()), changes_after);
    // Back to the first state for the next case.
    ASSERT_TRUE(
        db->execute("UPDATE workspaces SET terminal_profiles_json = ?, active_tab_id = ?, pane_layout_json = ? "
                    "WHERE id = 'b'",
                    b_tabs_text, b_before.active_tab_id, b_before.layout));
  }
}

TEST_F(WorkspaceTabMigration, SwitchesTerminalTabsToTheGridOncePerDatabase) {
  add_workspace("a", R"([{"type":"terminal","id":"t1","layout":"tabs"},{"type":"terminal","id":"t2","layout":"grid"},)"
                     R"({"type":"browser","id":"b1","layout":"tabs"}])");
  add_workspace("bad", "not json");
  add_workspace("hidden", R"([{"type":"terminal","id":"t3","layout":"tabs"}])", std::nullopt, std::nullopt, 0);
  migrate_grid();

  const json a = stored("a").tabs;
  EXPECT_EQ(a[0].at("layout"), "grid");
  EXPECT_EQ(a[1].at("layout"), "grid");
  EXPECT_EQ(a[2].at("layout"), "tabs");  // only terminal tabs have a grid
  EXPECT_EQ(stored("hidden").tabs[0].at("layout"), "grid");
  auto bad = db->prepare("SELECT terminal_profiles_json FROM workspaces WHERE id = 'bad'");
  ASSERT_TRUE(bad && bad->step().value_or(false));
  EXPECT_EQ(bad->text(0).value(), "not json");
  EXPECT_EQ(read_runtime_meta(*db, meta_keys::terminal_grid_default).value(), "complete");

  // The user chose "tabs" again later: that choice stays.
  set_tabs("a", R"([{"type":"terminal","id":"t1","layout":"tabs"}])");
  migrate_grid();
  EXPECT_EQ(stored("a").tabs[0].at("layout"), "tabs");
}

TEST_F(WorkspaceTabMigration, FailsWithTheStatementsErrorWhenTheTableIsMissing) {
  ASSERT_TRUE(db->execute_batch("DROP TABLE workspaces"));
  auto tabs = migrate_workspace_tabs(*db);
  ASSERT_FALSE(tabs);
  EXPECT_EQ(tabs.error().kind, StorageErrorKind::Sqlite);
}

}  // namespace
}  // namespace brindlemoor::storage
