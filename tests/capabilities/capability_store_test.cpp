#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "storage/engine/storage_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::capabilities {
namespace {

std::string fmt_time(int i) {
  std::string text = "2026-01-01T00:00:" + std::to_string(100 + i).substr(1) + "+00:00";
  return i >= 100 ? "2026-01-01T00:01:40+00:00" : text;
}

class CapabilityStoreTest : public ::testing::Test {
 protected:
  storage::DatabaseHandle& db() { return *state->database; }

  template <class... Args>
  void execute(std::string_view text, const Args&... args) {
    auto locked = storage::lock_database(db());
    ASSERT_TRUE(locked);
    auto done = locked->connection().execute(text, args...);
    ASSERT_TRUE(done) << text << ": " << done.error().detail;
  }
  std::vector<std::string> texts(std::string_view query) {
    auto locked = storage::lock_database(db());
    auto rows = locked->connection().prepare(query);
    const auto found = rows->texts();
    return found ? *found : std::vector<std::string>{};
  }

  void connection(std::string_view id, std::string_view name, int connected, int enabled, std::string_view policy) {
    execute(
        "INSERT INTO plugin_connections (id, plugin_id, name, transport, configuration_json, connected, enabled, "
        "tool_policy, created_at, updated_at) VALUES (?, 'tool', ?, 'stdio', '{\"command\":\"tool\"}', ?, ?, ?, "
        "'2024-05-01T00:00:00Z', '2024-05-01T00:00:00Z')",
        id, name, connected, enabled, policy);
  }
  void skill(std::string_view id, std::string_view name, std::optional<int> version) {
    execute("INSERT INTO skills (id, slug, name, current_version_id, created_at, updated_at) VALUES (?, ?, ?, ?, 'c', 'u')",
            id, std::string(id) + "-slug", name, version ? std::optional<std::string>(std::string(id) + "-v") : std::nullopt);
    if (version) {
      execute("INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) "
              "VALUES (?, ?, ?, 'digest', 'markdown', 'c')",
              std::string(id) + "-v", id, *version);
    }
  }
  std::vector<std::string> selected(std::string_view target_kind, std::string_view target_id) {
    auto connections = selected_plugin_connections(db(), target_kind, target_id);
    EXPECT_TRUE(connections);
    std::vector<std::string> ids;
    for (const auto& found : connections.value_or(std::vector<agents::PluginConnection>{})) ids.push_back(found.id);
    return ids;
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
};

TEST_F(CapabilityStoreTest, SkillsAndConnectionsAreListedByNameWithoutRegardToCase) {
  skill("s2", "beta", 3);
  skill("s1", "Alpha", std::nullopt);
  connection("c2", "b", 1, 1, "ask");
  connection("c1", "A", 0, 0, "deny");
  ASSERT_TRUE(replace_capability_bindings(db(), "thread", "t", std::vector<std::string>{"s2"}, {}));

  const auto skills = list_skills(db());
  ASSERT_TRUE(skills);
  ASSERT_EQ(skills->size(), 2U);
  EXPECT_EQ((*skills)[0].id, "s1");
  EXPECT_EQ((*skills)[0].version, 0);
  EXPECT_EQ((*skills)[0].skill_markdown, "");
  EXPECT_EQ((*skills)[1].version, 3);
  EXPECT_EQ((*skills)[1].skill_markdown, "markdown");
  EXPECT_EQ((*skills)[1].slug, "s2-slug");
  EXPECT_EQ((*skills)[1].assignment_count, 1);
  EXPECT_TRUE((*skills)[1].enabled);

  const auto connections = list_plugin_connections(db());
  ASSERT_TRUE(connections);
  ASSERT_EQ(connections->size(), 2U);
  EXPECT_EQ((*connections)[0].id, "c1");
  EXPECT_FALSE((*connections)[0].connected || (*connections)[0].enabled);
  EXPECT_EQ((*connections)[0].tool_policy, "deny");
  EXPECT_EQ((*connections)[1].configuration, nlohmann::json({{"command", "tool"}}));
}

TEST_F(CapabilityStoreTest, ReplacingAChoiceIsWholeBindsEachIdOnceAndRefusesUnknownIds) {
  skill("s1", "one", 1);
  connection("c1", "c", 1, 1, "ask");
  const std::vector<std::string> twice{"s1", "s1"};
  ASSERT_TRUE(replace_capability_bindings(db(), "task", "t1", twice, std::vector<std::string>{"c1", "c1"}));
  EXPECT_EQ(texts("SELECT capability_kind || ':' || capability_id || ':' || mode || ':' || enabled FROM "
                  "capability_bindings WHERE target_kind = 'task' AND target_id = 't1' ORDER BY capability_kind"),
            (std::vector<std::string>{"plugin:c1:explicit:1", "skill:s1:explicit:1"}));
  ASSERT_TRUE(replace_capability_bindings(db(), "thread", "t1", {}, std::vector<std::string>{"c1"}));

  const auto refused = replace_capability_bindings(db(), "task", "t1", std::vector<std::string>{"gone"}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, storage::StorageErrorKind::InvalidInput);
  EXPECT_EQ(texts("SELECT CAST(COUNT(*) AS TEXT) FROM capability_bindings WHERE target_kind = 'task'"),
            std::vector<std::string>{"2"});

  ASSERT_TRUE(replace_capability_bindings(db(), "task", "t1", {}, {}));
  EXPECT_EQ(texts("SELECT CAST(COUNT(*) AS TEXT) FROM capability_bindings WHERE target_kind = 'task'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(texts("SELECT CAST(COUNT(*) AS TEXT) FROM capability_bindings WHERE target_kind = 'thread'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(texts("SELECT target_kind || ':' || target_id FROM capability_selections ORDER BY target_kind"),
            (std::vector<std::string>{"task:t1", "thread:t1"}));
}

TEST_F(CapabilityStoreTest, StoringARoutineReplacesItsChoiceAsTheRoutinesTarget) {
  execute(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', '/w', 'w', 'm', "
      "'h', 'c')");
  skill("s1", "one", 1);
  skill("s2", "two", 1);
  connection("c1", "c", 1, 1, "ask");
  Routine routine;
  routine.id = "r1";
  routine.name = "daily";
  routine.workspace_id = "w";
  routine.agent = "codex";
  routine.schedule_kind = "daily";
  routine.enabled = true;
  routine.skill_ids = {"s1", "s2"};
  routine.plugin_ids = {"c1"};
  ASSERT_TRUE(store_routine(db(), routine));
  routine.skill_ids = {"s2"};
  ASSERT_TRUE(store_routine(db(), routine));

  EXPECT_EQ(texts("SELECT capability_kind || ':' || capability_id || ':' || target_kind || ':' || target_id || ':' || "
                  "mode || ':' || enabled FROM capability_bindings ORDER BY capability_kind"),
            (std::vector<std::string>{"plugin:c1:routine:r1:explicit:1", "skill:s2:routine:r1:explicit:1"}));
  EXPECT_EQ(texts("SELECT target_kind || ':' || target_id FROM capability_selections"),
            std::vector<std::string>{"routine:r1"});
  EXPECT_EQ(selected("routine", "r1"), std::vector<std::string>{"c1"});
}

TEST_F(CapabilityStoreTest, OnlyUsableConnectionsBoundToAChosenTargetAreGiven) {
  connection("ask", "b ask", 1, 1, "ask");
  connection("allow", "A allow", 1, 1, "allow");
  connection("deny", "c deny", 1, 1, "deny");
  connection("offline", "d offline", 0, 1, "ask");
  connection("disabled", "e disabled", 1, 0, "ask");
  connection("unbound", "f unbound", 1, 1, "ask");
  connection("switched-off", "g switched off", 1, 1, "ask");
  const auto bind = [&](std::string_view target_kind, std::string_view id, int enabled) {
    execute("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, mode, "
            "enabled, created_at) VALUES (?, 'plugin', ?, ?, 't1', 'explicit', ?, 'c')",
            std::string(target_kind) + std::string(id), id, target_kind, enabled);
  };
  for (const auto* id : {"ask", "allow", "deny", "offline", "disabled"}) bind("task", id, 1);
  bind("task", "switched-off", 0);
  bind("thread", "unbound", 1);

  // Bindings alone expose nothing: the target's choice must have been saved.
  EXPECT_TRUE(selected("task", "t1").empty());
  execute("INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES ('task', 't1', 'u')");
  EXPECT_EQ(selected("task", "t1"), (std::vector<std::string>{"allow", "ask"}));
  EXPECT_TRUE(selected("Task", "t1").empty());
  EXPECT_TRUE(selected("thread", "t1").empty());
}

TEST_F(CapabilityStoreTest, UpsertKeepsTheFirstCreationTimeAndStoresTheConfigurationCompactly) {
  PluginConnection first{.id = "c1",
                         .plugin_id = "tool",
                         .name = "Tool",
                         .transport = "stdio",
                         .configuration = {{"command", "tool"}, {"args", {"a"}}},
                         .connected = true,
                         .enabled = true,
                         .health = "configured",
                         .tool_policy = "ask",
                         .created_at = "first",
                         .updated_at = "first"};
  ASSERT_TRUE(upsert_plugin_connection(db(), first));
  PluginConnection second = first;
  second.name = "Renamed";
  second.created_at = "second";
  second.updated_at = "second";
  ASSERT_TRUE(upsert_plugin_connection(db(), second));
  EXPECT_EQ(texts("SELECT name || '|' || configuration_json || '|' || created_at || '|' || updated_at FROM "
                  "plugin_connections"),
            std::vector<std::string>{R"(Renamed|{"args":["a"],"command":"tool"}|first|second)"});

  execute("UPDATE plugin_connections SET configuration_json = '[1' WHERE id = 'c1'");
  const auto listed = list_plugin_connections(db());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->at(0).configuration, nlohmann::json::object());
}

TEST_F(CapabilityStoreTest, RoutineRunsListTheNewestHundred) {
  execute("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', '/w', 'w', 'm', "
          "'h', 'c')");
  for (const auto* id : {"r1", "r2"}) {
    execute("INSERT INTO routines (id, name, prompt, workspace_id, agent, schedule_kind, schedule_value, timezone, "
            "created_at, updated_at) VALUES (?, ?, 'p', 'w', 'codex', 'daily', '09:00', 'UTC', 'c', 'u')",
            id, id);
  }
  for (int i = 0; i < 101; ++i) {
    execute("INSERT INTO routine_runs (id, routine_id, scheduled_at, status, trigger_reason, created_at) "
            "VALUES (?, ?, 's', 'completed', 'schedule', ?)",
            "run" + std::to_string(i), i % 2 == 0 ? "r1" : "r2", fmt_time(i));
  }
  const auto all = list_routine_runs(db(), std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 100U);
  EXPECT_EQ(all->front().id, "run100");
  EXPECT_EQ(all->back().id, "run1");
  const auto of_r2 = list_routine_runs(db(), "r2");
  ASSERT_TRUE(of_r2);
  EXPECT_EQ(of_r2->size(), 50U);
  EXPECT_EQ(of_r2->front().id, "run99");
}

TEST_F(CapabilityStoreTest, AValueOfTheWrongStorageClassFailsTheWholeList) {
  skill("s1", "one", 1);
  execute("UPDATE skill_versions SET version = 'three'");
  const auto skills = list_skills(db());
  ASSERT_FALSE(skills);
  EXPECT_EQ(storage::format_storage_error(skills.error()), "storage is unavailable");
}

TEST(FindPluginConnectionById, MatchesTheIdByteForByteAndNothingWithoutOne) {
  const std::vector<PluginConnection> connections{{.id = "a"}, {.id = ""}, {.id = "B"}};
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"a", "a"}, {"", ""}, {"b", std::nullopt}, {"a ", std::nullopt}};
  for (const auto& [id, found] : cases) {
    const auto connection = find_plugin_connection_by_id(connections, id);
    EXPECT_EQ(connection ? std::optional(connection->id) : std::nullopt, found) << id.value_or("(none)");
  }
}

}  // namespace
}  // namespace brindlemoor::capabilities
