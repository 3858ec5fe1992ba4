#pragma once
// Project and workspace commands against a real database, real repositories
// made with the real `git`, and the fake agent programs on PATH.

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "git/git_test_support.hpp"
#include "projects/commands.hpp"
#include "storage/opening/open_database.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/terminal_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::projects::test {

using nlohmann::json;

inline json error(std::string_view code, std::string_view message) { return {{"code", code}, {"message", message}}; }

inline const json desktop_request_invalid = error("INVALID_ARGUMENT", "The desktop request is invalid.");
inline const json invalid_project_request = error("INVALID_PROJECT_REQUEST", "The project request is invalid.");
inline const json invalid_workspace_request = error("INVALID_WORKSPACE_REQUEST", "The workspace request is invalid.");
inline const json project_not_found = error("PROJECT_NOT_FOUND", "The selected project no longer exists.");
inline const json project_git_failed =
    error("GIT_OPERATION_FAILED", "The Git project operation could not be completed.");
inline const json workspace_git_failed =
    error("GIT_OPERATION_FAILED", "The Git workspace operation could not be completed.");
inline const json workspace_path_exists =
    error("WORKSPACE_PATH_EXISTS", "A folder with this workspace name already exists in the project.");
inline const json profile_unavailable =
    error("TERMINAL_PROFILE_UNAVAILABLE", "The selected terminal profile is unavailable on this computer.");

class ProjectCommandTest : public ::testing::Test {
 protected:
  ProjectCommandTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const std::filesystem::path>(data_.path());
    state_->database = opened->database;
    state_->terminals = std::make_shared<terminals::TerminalRegistry>();
    fixture_.manage(state_);
    register_projects_commands(fixture_.table());
  }
  ~ProjectCommandTest() override { terminals::shutdown_all_terminals(*state_->terminals); }

  testing::Reply call(std::string_view command, json request) {
    return fixture_.call_request(command, std::move(request));
  }
  // The snapshot answered by a call that must succeed.
  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }

  // Registers `folder` and answers the new project's summary.
  json add_project(const std::filesystem::path& folder, const std::string& name = "App", json extra = json::object()) {
    json request{{"path", folder.string()}, {"name", name}, {"initializeGit", false}};
    request.update(extra);
    const auto snapshot = answer("phase_five_create_project", request);
    for (const auto& project : snapshot.value("projects", json::array())) {
      if (project["path"] == folder.string()) return project;
    }
    ADD_FAILURE() << "no project for " << folder;
    return json();
  }

  // A workspace request that starts nothing, with one shell terminal.
  static json workspace_request(const std::filesystem::path& folder, const std::string& name = "Work") {
    return {{"path", folder.string()},
            {"name", name},
            {"initializeGit", false},
            {"terminals", {"powershell"}},
            {"startWorkspace", false}};
  }
  static json project_workspace_request(const json& project, const std::string& name) {
    return {{"projectId", project["id"]}, {"name", name}, {"terminals", {"powershell"}}, {"startWorkspace", false}};
  }

  // The first column of the first row, as text; none without a row.
  std::optional<std::string> query_text(std::string_view sql) {
    auto db = storage::lock_database(*state_->database);
    EXPECT_TRUE(db);
    auto row = db->connection().prepare(sql);
    EXPECT_TRUE(row) << sql;
    auto more = row->step();
    if (!more || !*more) return std::nullopt;
    auto text = row->optional_text(0);
    return text && *text ? **text : std::string("NULL");
  }
  std::int64_t count(std::string_view sql) {
    auto db = storage::lock_database(*state_->database);
    EXPECT_TRUE(db);
    auto row = db->connection().prepare(sql);
    EXPECT_TRUE(row) << sql;
    auto more = row->step();
    EXPECT_TRUE(more && *more) << sql;
    return row->int64(0).value_or(-1);
  }
  // Visible workspaces that a snapshot lists before any created later.
  void add_listed_workspaces(int how_many) {
    run_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(how_many) +
            ") INSERT INTO workspaces (id,path,name,branch,head_commit,terminal_profiles_json,active_tab_id,"
            "last_opened_at) SELECT 'w' || i, '/listed/' || i, 'Listed', 'main', 'abc', "
            "'[{\"type\":\"terminal\",\"activeTerminalId\":\"t\",\"id\":\"tab\",\"layout\":\"grid\",'"
            " || '\"name\":\"Terminals\",\"terminals\":[]}]', 'tab', '2024-05-01T00:00:00.000Z' FROM n;");
  }
  void run_sql(const std::string& sql) {
    auto db = storage::lock_database(*state_->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch(sql)) << sql;
  }

  testing::GitSandbox sandbox_;
  testing::ScopedEnvironment agents_on_path_{"PATH", testing::path_with_fake_agents()};
  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::projects::test
