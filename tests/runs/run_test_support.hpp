#pragma once
// A data folder with one workspace, and raw rows for the task and run tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "runs/store/stored_runs.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs::test {

class RunStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("w")); }

  storage::DatabaseHandle& db() { return *state->database; }

  AgentTask new_task(std::optional<std::string_view> team_run_id = std::nullopt) {
    auto task = insert_task(db(), "w", team_run_id, "Fix the bug");
    EXPECT_TRUE(task);
    return *task;
  }

  AgentRun new_run(const AgentTask& task, agents::AgentKind agent = agents::AgentKind::Codex) {
    auto run = insert_agent_run(db(), task.id, agent, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(run);
    return *run;
  }

  void sql(std::string_view text) { workspaces::test::run_sql(db(), text); }

  template <class... Args>
  void execute(std::string_view text, const Args&... args) {
    workspaces::test::run_statement(db(), text, args...);
  }

  std::string text_of(std::string_view query, std::string_view id) {
    auto locked = storage::lock_database(db());
    auto statement = locked->connection().prepare(query);
    EXPECT_TRUE(statement->bind_all(id));
    auto texts = statement->texts();
    return texts && !texts->empty() ? texts->front() : std::string("<none>");
  }

  AgentRun reload(const AgentRun& run) {
    auto loaded = load_agent_run(db(), run.id);
    EXPECT_TRUE(loaded && *loaded);
    return **loaded;
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
};

}  // namespace brindlemoor::runs::test
