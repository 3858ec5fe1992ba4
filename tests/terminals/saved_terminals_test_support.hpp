#pragma once
// A data folder with a workspace whose tabs hold saved terminals, agent
// programs written as small scripts on PATH, and the terminal commands
// bound, for the tests of workspace start, restart, tab changes and the
// global terminal.

#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminal_test_support.hpp"
#include "terminals/commands.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::testing {

// One saved terminal entry: {"id","kind","name"} and whatever else is set.
inline nlohmann::json saved_terminal(const std::string& id, const std::string& kind, const std::string& name,
                                     nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json entry{{"id", id}, {"kind", kind}, {"name", name}};
  entry.update(extra);
  return entry;
}

inline nlohmann::json terminal_tab(const std::string& tab_id, nlohmann::json terminals) {
  return nlohmann::json{{"type", "terminal"}, {"activeTerminalId", ""}, {"id", tab_id},
                        {"layout", "grid"},   {"name", "Terminals"},    {"terminals", std::move(terminals)}};
}

class SavedTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    state->terminals = registry;
    fixture.manage(state);
    terminals::register_terminals_commands(fixture.table());
    std::filesystem::create_directories(folder());
  }
  void TearDown() override {
    for (const auto& handle : registry->discoveries.all()) handle->wait_done();
    terminals::shutdown_all_terminals(*registry);
  }

  // A folder outside every workspace.
  std::filesystem::path folder() const { return data.path() / "repo"; }

  // An agent program of that name on PATH, running `body`.
  void program(const std::string& name, const std::string& body) const { write_script(programs.path() / name, body); }

  // A visible workspace in a folder of its own whose tabs are `tabs`; its id.
  std::string add_workspace(const nlohmann::json& tabs, bool visible = true) {
    const auto id = support::new_uuid_text();
    const auto workspace_folder = data.path() / ("workspace-" + id);
    std::filesystem::create_directories(workspace_folder);
    auto db = storage::lock_database(*state->database);
    EXPECT_TRUE(db);
    EXPECT_TRUE(db->connection().execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, active_tab_id, "
        "is_visible, last_opened_at) VALUES (?, ?, 'w', 'main', '', ?, ?, ?, '2026-01-01T00:00:00.000Z')",
        id, workspace_folder.string(), tabs.dump(), tabs.empty() ? "none" : tabs[0]["id"].get<std::string>(), visible));
    return id;
  }

  void set_tabs(const std::string& workspace, const nlohmann::json& tabs) {
    auto db = storage::lock_database(*state->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute("UPDATE workspaces SET terminal_profiles_json = ? WHERE id = ?", tabs.dump(),
                                         workspace));
  }

  Reply call(const std::string& command, nlohmann::json request) {
    return fixture.call(command, {{"request", std::move(request)}});
  }

  // The whole output of the terminal once `text` is in it (or the bound passed).
  std::string wait_for_text(const std::string& id, const std::string& text) {
    std::uint64_t offset = 0;
    return read_output_until(*registry, id, offset,
                             [&](const std::string& seen) { return seen.find(text) != std::string::npos; });
  }

  std::vector<std::string> terminal_ids_of(const std::string& workspace_key) {
    std::vector<std::string> ids;
    for (const auto& snapshot : terminals::list_terminal_snapshots(*registry)) {
      if (snapshot.workspace_id == workspace_key) ids.push_back(snapshot.id);
    }
    return ids;
  }

  TempDir data;
  TempDir programs;
  TempDir home;
  ScopedEnvironment path{"PATH", programs.path().string() + ":/usr/bin:/bin"};
  // The agents' own stores are looked for under HOME: none here.
  ScopedEnvironment home_variable{"HOME", home.path().string()};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(data);
  std::shared_ptr<terminals::TerminalRegistry> registry = std::make_shared<terminals::TerminalRegistry>();
  CommandFixture fixture;
};

inline const nlohmann::json invalid_request{{"code", "INVALID_TERMINAL_REQUEST"},
                                            {"message", "The terminal request is invalid."}};
inline const nlohmann::json not_found{{"code", "TERMINAL_NOT_FOUND"},
                                      {"message", "That terminal session no longer exists."}};

}  // namespace brindlemoor::testing
