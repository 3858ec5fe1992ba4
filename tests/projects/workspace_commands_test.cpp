#include <filesystem>
#include <string>
#include <vector>

#include "projects/projects_test_support.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/live_terminal_source.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "workspaces/commands.hpp"

namespace brindlemoor::projects::test {
namespace {

const json workspace_not_found = error("WORKSPACE_NOT_FOUND", "The selected workspace no longer exists.");
const json order_refused = error("INVALID_ARGUMENT", "Persistent workspace storage could not be updated.");

class WorkspaceCommands : public ProjectCommandTest {
 protected:
  WorkspaceCommands() {
    state_->live_terminals = terminals::make_live_terminal_source(state_->terminals);
    workspaces::register_workspaces_commands(fixture_.table());
  }

  // A workspace on a folder of its own; its terminals run when `running`.
  std::string add_workspace(const std::string& name, bool running = false) {
    auto request = workspace_request(sandbox_.folder(name), name);
    if (running) {
      request.erase("startWorkspace");
      request["terminals"] = {"cmd"};
    }
    return answer("phase_five_create_workspace", request)["workspace"]["id"].get<std::string>();
  }
  std::vector<std::string> running() { return terminals::list_running_workspace_ids(*state_->terminals); }
  std::optional<std::string> stamp_of(const std::string& id) {
    return query_text("SELECT last_opened_at FROM workspaces WHERE id = '" + id + "'");
  }
  void store_preferences(const std::string& text) {
    run_sql("INSERT INTO runtime_meta (key,value) VALUES ('runtime_preferences_v2', '" + text + "')");
  }
  static std::vector<std::string> ids_of(const json& listed) {
    std::vector<std::string> ids;
    for (const auto& item : listed) ids.push_back(item["id"].get<std::string>());
    return ids;
  }
};

TEST_F(WorkspaceCommands, RenameTrimsCountsBytesAndJudgesTheNameBeforeTheId) {
  const auto id = add_workspace("Work");
  const auto hidden = add_workspace("Hidden");
  run_sql("UPDATE workspaces SET is_visible = 0 WHERE id = '" + hidden + "'");
  // Only the name is written: the rest of the row stays as stored, byte for byte.
  run_sql("UPDATE workspaces SET terminal_profiles_json = replace(terminal_profiles_json, ',', ', ')");
  const auto tabs_text = query_text("SELECT terminal_profiles_json FROM workspaces WHERE id = '" + id + "'");
  const auto opened = stamp_of(id);
  std::string forty_wide;
  for (int i = 0; i < 40; ++i) forty_wide += "\xC3\xA9";
  const struct {
    std::string workspace_id;
    std::string name;
    json expected;  // null: renamed
  } cases[] = {
      {id, "  Renamed \t", nullptr},
      {id, forty_wide, nullptr},
      {id, forty_wide + "\xC3\xA9", desktop_request_invalid},
      {id, "   ", desktop_request_invalid},
      {"unknown", "", desktop_request_invalid},  // the name first
      {"a/b", "Name", desktop_request_invalid},
      {"unknown", "Name", workspace_not_found},
      {hidden, "Name", workspace_not_found},
  };
  for (const auto& c : cases) {
    const auto reply = call("phase_five_rename_workspace", {{"workspaceId", c.workspace_id}, {"name", c.name}});
    if (c.expected.is_null()) {
      ASSERT_TRUE(reply.answer.ok) << c.name << reply.answer.json;
      EXPECT_EQ(reply.value()["workspace"]["id"], id);
      EXPECT_EQ(reply.value()["workspace"]["name"], support::trim_white_space(c.name));
    } else {
      EXPECT_EQ(reply.value(), c.expected) << c.workspace_id << " " << c.name;
    }
  }
  EXPECT_EQ(query_text("SELECT name FROM workspaces WHERE id = '" + hidden + "'"), "Hidden");
  EXPECT_EQ(count("SELECT is_visible FROM workspaces WHERE id = '" + hidden + "'"), 0);
  EXPECT_EQ(stamp_of(id), opened);
  EXPECT_EQ(query_text("SELECT terminal_profiles_json FROM workspaces WHERE id = '" + id + "'"), tabs_text);
}

TEST_F(WorkspaceCommands, RemovalHidesTheRowDropsItsTranscriptsAndLeavesItsTerminalsRunning) {
  const auto removed = add_workspace("Removed", true);
  const auto kept = add_workspace("Kept");
  run_sql(
      "INSERT INTO terminal_transcripts (workspace_id,terminal_id,output,updated_at) "
      "SELECT id, 't', 'x', '2024-05-01T00:00:00.000Z' FROM workspaces;");

  const auto snapshot = answer("phase_five_remove_workspace", {{"workspaceId", removed}});
  EXPECT_EQ(ids_of(snapshot["workspaces"]), std::vector<std::string>{kept});
  EXPECT_EQ(snapshot["workspace"]["id"], kept);
  EXPECT_EQ(count("SELECT is_visible FROM workspaces WHERE id = '" + removed + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM terminal_transcripts WHERE workspace_id = '" + removed + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM terminal_transcripts WHERE workspace_id = '" + kept + "'"), 1);
  EXPECT_EQ(snapshot["runningWorkspaceIds"], json::array({removed}));

  EXPECT_EQ(failure("phase_five_remove_workspace", {{"workspaceId", removed}}), workspace_not_found);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE id = '" + removed + "' AND is_visible = 0"), 1);
  EXPECT_EQ(failure("phase_five_remove_workspace", {{"workspaceId", ""}}), desktop_request_invalid);
}

TEST_F(WorkspaceCommands, ActivationStopsEveryOtherWorkspaceWhenInactiveOnesMayNotRun) {
  const auto a = add_workspace("A", true);
  const auto b = add_workspace("B", true);
  const auto c = add_workspace("C", true);
  // Terminals of no workspace are never the policy's to stop.
  const auto run_key = "agent-run:" + support::new_uuid_text();
  ASSERT_TRUE(terminals::spawn_terminal_session(state_->terminals, testing::shell_request({"-c", "read x"}, run_key)));
  run_sql("UPDATE workspaces SET last_opened_at = '2000-01-01T00:00:00.000Z'");
  store_preferences(R"({"keepInactiveWorkspacesRunning":false})");

  const auto snapshot = answer("phase_five_activate_workspace", {{"workspaceId", b}});
  EXPECT_EQ(snapshot["workspace"]["id"], b);
  EXPECT_EQ(running(), std::vector<std::string>{b});
  bool run_alive = false;
  for (const auto& session : terminals::list_terminal_snapshots(*state_->terminals)) {
    if (session.workspace_id == run_key) run_alive = terminals::is_live_status(session.status);
  }
  EXPECT_TRUE(run_alive);
  EXPECT_GT(stamp_of(b), stamp_of(a));
  EXPECT_EQ(stamp_of(a), stamp_of(c));
  EXPECT_EQ(answer("phase_five_snapshot", json::object())["workspace"]["id"], b);
}

TEST_F(WorkspaceCommands, ActivationStopsNothingUnlessThePreferencesSayFalse) {
  const auto a = add_workspace("A", true);
  const auto b = add_workspace("B", true);
  const std::string stored[] = {"", "not json", R"({"keepInactiveWorkspacesRunning":true})",
                                R"({"keepInactiveWorkspacesRunning":"false"})"};
  for (const auto& text : stored) {
    run_sql("DELETE FROM runtime_meta WHERE key = 'runtime_preferences_v2'");
    if (!text.empty()) store_preferences(text);
    run_sql("UPDATE workspaces SET last_opened_at = '2000-01-01T00:00:00.000Z'");
    EXPECT_EQ(answer("phase_five_activate_workspace", {{"workspaceId", a}})["workspace"]["id"], a) << text;
    EXPECT_EQ(running().size(), 2u) << text;
    EXPECT_GT(stamp_of(a), stamp_of(b)) << text;
  }
}

TEST_F(WorkspaceCommands, ActivatingAHiddenWorkspaceFailsBeforeAnythingIsStopped) {
  const auto a = add_workspace("A", true);
  const auto hidden = add_workspace("Hidden");
  run_sql("UPDATE workspaces SET is_visible = 0, last_opened_at = 'old' WHERE id = '" + hidden + "'");
  store_preferences(R"({"keepInactiveWorkspacesRunning":false})");
  EXPECT_EQ(failure("phase_five_activate_workspace", {{"workspaceId", hidden}}), workspace_not_found);
  EXPECT_EQ(failure("phase_five_activate_workspace", {{"workspaceId", "a\\b"}}), desktop_request_invalid);
  EXPECT_EQ(running(), std::vector<std::string>{a});
  EXPECT_EQ(stamp_of(hidden), "old");
}

TEST_F(WorkspaceCommands, ProjectOrderIsStoredWhenItNamesEveryProjectOnce) {
  EXPECT_TRUE(answer("phase_five_reorder_projects", {{"projectIds", json::array()}})["projects"].empty());
  EXPECT_EQ(query_text("SELECT value FROM runtime_meta WHERE key = 'project_order'"), "[]");

  std::vector<std::string> p;
  for (const auto* name : {"one", "two", "three"}) {
    p.push_back(add_project(sandbox_.folder(name), name, {{"kind", "folder"}})["id"].get<std::string>());
  }
  const std::vector<std::string> order{p[2], p[0], p[1]};
  EXPECT_EQ(ids_of(answer("phase_five_reorder_projects", {{"projectIds", order}})["projects"]), order);
  const auto stored = "[\"" + p[2] + "\",\"" + p[0] + "\",\"" + p[1] + "\"]";
  EXPECT_EQ(query_text("SELECT value FROM runtime_meta WHERE key = 'project_order'"), stored);

  std::vector<std::string> too_many(101, p[0]);
  const struct {
    const char* what;
    std::vector<std::string> ids;
    json expected;
  } refused[] = {
      {"101 ids", too_many, desktop_request_invalid},
      {"not a uuid", {p[0], p[1], "p3"}, desktop_request_invalid},
      {"one twice, one left out", {p[0], p[0], p[2]}, order_refused},
      {"one left out", {p[0], p[1]}, order_refused},
      {"braced", {"{" + p[0] + "}", p[1], p[2]}, order_refused},
      {"unknown", {p[0], p[1], p[2], support::new_uuid_text()}, order_refused},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failure("phase_five_reorder_projects", {{"projectIds", c.ids}}), c.expected) << c.what;
  }
  EXPECT_EQ(query_text("SELECT value FROM runtime_meta WHERE key = 'project_order'"), stored);

  const auto later = add_project(sandbox_.folder("later"), "later", {{"kind", "folder"}})["id"].get<std::string>();
  const std::vector<std::string> with_later{p[2], p[0], p[1], later};
  EXPECT_EQ(ids_of(answer("phase_five_snapshot", json::object())["projects"]), with_later);
  EXPECT_EQ(failure("phase_five_reorder_projects", {{"projectIds", order}}), order_refused);
}

TEST_F(WorkspaceCommands, WorkspaceOrderNamesExactlyTheVisibleWorkspacesAndShowsTheFirst) {
  const auto w1 = add_workspace("W1");
  const auto w2 = add_workspace("W2");
  const auto w3 = add_workspace("W3");
  const auto hidden = add_workspace("Hidden");
  answer("phase_five_remove_workspace", {{"workspaceId", hidden}});

  const std::vector<std::string> order{w2, w3, w1};
  const auto snapshot = answer("phase_five_reorder_workspaces", {{"workspaceIds", order}});
  EXPECT_EQ(ids_of(snapshot["workspaces"]), order);
  EXPECT_EQ(snapshot["workspace"]["id"], w2);

  const struct {
    const char* what;
    std::vector<std::string> ids;
    json expected;
  } refused[] = {
      {"a hidden one too", {w2, w3, w1, hidden}, order_refused},
      {"a slash", {w2, w3, "w/1"}, desktop_request_invalid},
      {"one twice", {w2, w2, w1}, order_refused},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failure("phase_five_reorder_workspaces", {{"workspaceIds", c.ids}}), c.expected) << c.what;
  }
  EXPECT_EQ(ids_of(answer("phase_five_snapshot", json::object())["workspaces"]), order);
}

}  // namespace
}  // namespace brindlemoor::projects::test
