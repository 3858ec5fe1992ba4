#include "team_commands/planning/orchestrator_turn.hpp"

#include <algorithm>
#include <array>

#include "agent_worktrees/run_review.hpp"
#include "events/run_output_store.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/execution/agent_turns.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::team_commands {
namespace {

bool output_holds(const runs::AgentRun& run, std::string_view answer) {
  const std::string_view trimmed = support::trim_white_space(answer);
  return std::ranges::any_of(run.output,
                             [&](const auto& chunk) { return support::trim_white_space(chunk.text) == trimmed; });
}

}  // namespace

std::expected<runs::AgentRun, PlanningFailure> await_orchestrator_turn(const core::ApplicationState& state,
                                                                       std::string_view task_id,
                                                                       std::string_view agent_run_id,
                                                                       std::stop_token stop) {
  auto& database = *state.database;
  auto ended = wait_for_agent_run_end(database, agent_run_id, agent_run_wait_limit, std::move(stop));
  if (!ended && ended.error() == AgentWaitFailure::Stopped) {
    return std::unexpected(PlanningFailure::OrchestratorIncomplete);
  }
  if (!ended) {
    static_cast<void>(runs::cancel_task_runs(database, task_id));
    terminals::stop_terminals(state, std::array{std::string(agent_run_id)});
    return std::unexpected(PlanningFailure::OrchestratorIncomplete);
  }
  runs::AgentRun& run = *ended;
  if (run.status != runs::AgentRunStatus::Completed) return std::unexpected(PlanningFailure::OrchestratorIncomplete);
  const auto review = runs::review_agent_run_worktree(run);
  if (!review) return std::unexpected(PlanningFailure::OrchestratorIncomplete);
  if (!review->files.empty()) return std::unexpected(PlanningFailure::Other);

  const auto answer = read_agent_final_output(*state.data_dir, run.id);
  if (!answer || output_holds(run, *answer)) return std::move(run);
  static_cast<void>(
      events::append_run_output(database, run.id, events::RunOutputStream::Stdout, *answer, support::now_rfc3339()));
  auto reloaded = runs::load_agent_run(database, run.id);
  if (!reloaded || !*reloaded) return std::move(run);
  return std::move(**reloaded);
}

std::string read_orchestrator_reply(const std::filesystem::path& data_dir, const runs::AgentRun& run,
                                    std::optional<std::int64_t> mark) {
  if (auto answer = read_agent_final_output(data_dir, run.id)) return std::move(*answer);
  std::string reply;
  bool first = true;
  for (const auto& chunk : run.output) {
    if (mark && chunk.sequence <= *mark) continue;
    if (!first) reply += '\n';
    reply += chunk.text;
    first = false;
  }
  return reply;
}

}  // namespace brindlemoor::team_commands
