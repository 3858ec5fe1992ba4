#pragma once
// Team runs and the tasks and agent runs they created, stored directly in
// whatever state a test starts from; no agent runs for them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "runs/store/stored_runs.hpp"
#include "storage/engine/database.hpp"
#include "teams/stored_team_runs.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::team_commands::test {

// A run of `team` in workspace "w", moved to `update`'s state.
inline std::string stored_team_run(storage::DatabaseHandle& db, const teams::TeamSummary& team,
                                   const teams::TeamRunUpdate& update) {
  auto run = teams::insert_team_run(db, "Build it.", team, "w");
  EXPECT_TRUE(run);
  if (!run) return {};
  EXPECT_TRUE(teams::update_team_run_record(db, run->id, update));
  return run->id;
}

inline std::string stored_team_run(storage::DatabaseHandle& db, const teams::TeamSummary& team,
                                   teams::TeamRunStatus status) {
  teams::TeamRunUpdate update;
  update.status = status;
  return stored_team_run(db, team, update);
}

// A task of the team run with one agent run in `status`.
inline runs::AgentRun stored_agent_run(storage::DatabaseHandle& db, std::string_view team_run_id,
                                       std::string_view status, agents::AgentKind agent = agents::AgentKind::Codex) {
  auto task = runs::insert_task(db, "w", team_run_id, "Work.");
  EXPECT_TRUE(task);
  auto run = runs::insert_agent_run(db, task->id, agent, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(run);
  workspaces::test::run_statement(db, "UPDATE agent_runs SET status = ? WHERE id = ?", std::string(status), run->id);
  auto stored = runs::load_agent_run(db, run->id);
  EXPECT_TRUE(stored && *stored);
  return stored && *stored ? **stored : runs::AgentRun{};
}

}  // namespace brindlemoor::team_commands::test
