#pragma once
// One finished turn of a team run's orchestrator: it must have completed
// without touching its worktree, and its final answer is made visible in
// its output and read back for the plan parser.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "records/run_records.hpp"
#include "team_commands/planning/planning_failure.hpp"

namespace brindlemoor::team_commands {

// Waits for the agent run's end. A failed wait cancels the task's runs and
// stops the run's terminal, so that no orchestrator works on for a run that
// gave up on it; a wait ended by `stop` (the exit) leaves them as they stand. A run that did not complete is OrchestratorIncomplete; one
// that changed or added a file in its worktree is Other (it was to stay
// read-only). A final answer the run's output does not already hold is
// appended to it once.
std::expected<runs::AgentRun, PlanningFailure> await_orchestrator_turn(const core::ApplicationState& state,
                                                                       std::string_view task_id,
                                                                       std::string_view agent_run_id,
                                                                       std::stop_token stop = {});

// The final-output file whole when the agent wrote one; otherwise the
// output chunks the run carries after `mark` (all without one), joined with
// line feeds.
std::string read_orchestrator_reply(const std::filesystem::path& data_dir, const runs::AgentRun& run,
                                    std::optional<std::int64_t> mark);

}  // namespace brindlemoor::team_commands
