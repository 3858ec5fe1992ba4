#pragma once
// Carrying an approved plan to an integrated result: the run's work items,
// one integration worktree, the waves of workers in dependency order, each
// finished worker's changes integrated and every wave committed, and the run
// handed over for review. A run that stops short is finished in one place,
// whichever thread executed it.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/application_state.hpp"
#include "team_commands/team_runs/running_team_runs.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::team_commands {

enum class TeamExecutionFailure : std::uint8_t {
  InvalidState,    // the run, its plan, its team or its stored worktree do not fit together
  Storage,         // a store operation failed
  Git,             // the integration worktree, an integration or a commit failed
  Blocked,         // a worker did not complete, items were left over, or a wave could not be dispatched
  Conflict,        // a worker's changes overlap what is integrated
  Cancelled,       // the cancel flag was set or the run was stored cancelled
  PromptTooLarge,  // a worker prompt, with its skills, passes 19500 bytes
};

using TeamExecution = std::expected<void, TeamExecutionFailure>;

inline constexpr std::string_view worker_failed_text = "A team worker did not complete successfully.";

// One update of the run: its status, its whole work-item list and its error
// (none clears it); every other column kept. A run that is gone is
// InvalidState.
TeamExecution save_team_run_work_items(storage::DatabaseHandle& database, const std::string& run_id,
                                       teams::TeamRunStatus status,
                                       const std::vector<teams::TeamWorkItemSummary>& items,
                                       std::optional<std::string> error);

// Executes the stored plan of an executing run up to review. What it stores
// is its own steps' doing; a failure is finished by finish_team_execution.
TeamExecution execute_team_run(const core::ApplicationState& state, const std::string& run_id,
                               const workspaces::WorkspaceSummary& workspace, const TeamRunCancelFlag& cancel,
                               std::stop_token stop = {});

// After an execution that stopped short: the run ends blocked, failed or
// cancelled (a status another step stored is kept), its running and queued
// items are closed to match, the error is kept or set to the worker text,
// and the matching team event is recorded. Store failures are ignored.
void finish_team_execution(storage::DatabaseHandle& database, const std::string& run_id,
                           const TeamExecution& outcome);

// execute_team_run, then finish_team_execution, on the caller's thread: the
// execution thread's body and the planning thread's own dispatch. A fault
// thrown on the way ends the run as failed; nothing escapes. A run that
// `stop` (the exit) ended is left as it stands, for the next start-up to
// close.
void execute_and_finish_team_run(const core::ApplicationState& state, const std::string& run_id,
                                 const workspaces::WorkspaceSummary& workspace, const TeamRunCancelFlag& cancel,
                                 std::stop_token stop = {});

// Registers the run and starts its execution thread, which
// executes, finishes a run that stopped short, and removes the run's entry.
// The run's last thread may still be ending: the start waits a little for
// its entry to go. A run still held then by an execution is left to it
// (already running); one that no execution will carry on (its planning
// thread holds it, or no thread could start) is stored failed with why.
TeamThreadStart start_team_run_execution_thread(const core::ApplicationState& state, const std::string& run_id,
                                                const workspaces::WorkspaceSummary& workspace);

// At start-up, once the services run: a run whose approval the last program
// answered and none of whose work items it began is carried on, its
// execution started as the approval started it; one whose workspace is gone
// ends failed with why, its items with it.
void resume_approved_team_runs(const core::ApplicationState& state);

}  // namespace brindlemoor::team_commands
