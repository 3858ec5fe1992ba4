#include "team_commands/execution/queued_guidance.hpp"

#include "runs/launch/run_launch.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "team_commands/execution/agent_turns.hpp"
#include "team_commands/execution/orchestrator_message_store.hpp"
#include "team_commands/planning/orchestrator_turn.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::team_commands {
namespace {

using teams::TeamOrchestratorMessage;
using MessageStatus = teams::TeamOrchestratorMessageStatus;
using GuidanceOutcome = std::expected<std::optional<ContinuedTurn>, GuidanceFailure>;
using GuidanceFailed = std::unexpected<GuidanceFailure>;

std::vector<std::string> ids_at(const std::vector<TeamOrchestratorMessage>& messages,
                                const std::vector<std::size_t>& positions) {
  std::vector<std::string> ids;
  ids.reserve(positions.size());
  for (const std::size_t i : positions) ids.push_back(messages[i].id);
  return ids;
}

// One status change of the delivery's own messages; it must find them.
std::expected<void, GuidanceFailure> move_messages(const core::ApplicationState& state, const EndedAgentTurn& turn,
                                                   const std::vector<std::string>& ids, MessageStatus from,
                                                   MessageStatus to, std::optional<std::string_view> error) {
  auto changed = set_orchestrator_message_status(*state.database, turn.team_run_id, ids, from, to,
                                                 error ? std::optional<std::string>(*error) : std::nullopt);
  if (!changed) return GuidanceFailed(GuidanceFailure::Storage);
  if (!*changed) return GuidanceFailed(GuidanceFailure::RunGone);
  return {};
}

// The delivery failed on the way: the messages say why, and the ended turn stands.
GuidanceOutcome give_up(const core::ApplicationState& state, const EndedAgentTurn& turn,
                        const std::vector<std::string>& ids, MessageStatus from, std::string_view error) {
  if (auto moved = move_messages(state, turn, ids, from, MessageStatus::Failed, error); !moved)
    return GuidanceFailed(moved.error());
  return std::optional<ContinuedTurn>();
}

runs::AgentLaunchOptions continuation_options(const EndedAgentTurn& turn) {
  runs::AgentLaunchOptions options;
  options.output_schema = turn.output_schema;
  options.resume = true;
  options.read_only = turn.orchestrator;
  options.full_access = false;
  options.plugin_flag = true;
  return options;
}

enum class Reopened : std::uint8_t { Launched, SessionGone, NotLaunched };

// Held under the agent run's lock from the reopening to the end of the
// launch, as every relaunch of a run is; never across the wait.
std::expected<Reopened, GuidanceFailure> reopen_and_launch(const core::ApplicationState& state,
                                                           const EndedAgentTurn& turn, std::string_view prompt) {
  auto& database = *state.database;
  const auto run_lock = state.run_locks->lock(turn.run.id);
  auto hibernated = runs::mark_agent_run_hibernated(database, turn.run.id);
  if (!hibernated) return GuidanceFailed(GuidanceFailure::Storage);
  if (!*hibernated) return Reopened::SessionGone;
  if (!runs::update_task_status_from_runs(database, turn.task.id)) return GuidanceFailed(GuidanceFailure::Storage);
  auto reopened = runs::load_agent_run(database, turn.run.id);
  if (!reopened) return GuidanceFailed(GuidanceFailure::Storage);
  if (!*reopened) return Reopened::NotLaunched;
  if (!runs::prepare_and_launch_agent_run(state, turn.task, **reopened, turn.workspace, prompt,
                                          continuation_options(turn))) {
    return Reopened::NotLaunched;
  }
  return Reopened::Launched;
}

// The continuation's end: the run when it completed, none otherwise.
std::optional<runs::AgentRun> await_continuation(const core::ApplicationState& state, const EndedAgentTurn& turn) {
  if (turn.orchestrator) {
    auto answered = await_orchestrator_turn(state, turn.task.id, turn.run.id, turn.stop);
    if (!answered) return std::nullopt;
    return std::move(*answered);
  }
  auto ended = wait_for_agent_run_end(*state.database, turn.run.id, agent_run_wait_limit, turn.stop);
  if (!ended && ended.error() == AgentWaitFailure::Stopped) return std::nullopt;
  if (!ended) {
    // No worker works on for a run that gave up waiting for it.
    static_cast<void>(runs::cancel_task_runs(*state.database, turn.task.id));
    terminals::stop_terminals(state, std::span(&turn.run.id, 1));
    return std::nullopt;
  }
  if (ended->status != runs::AgentRunStatus::Completed) return std::nullopt;
  return std::move(*ended);
}

}  // namespace

GuidancePrompt build_guidance_prompt(const std::vector<std::string_view>& messages) {
  GuidancePrompt prompt{std::string(guidance_lead_in), {}, {}};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::size_t piece = 3 + messages[i].size();
    if (prompt.text.size() + piece > max_guidance_prompt_bytes) {
      prompt.too_large.push_back(i);
      continue;
    }
    prompt.text += "\n- ";
    prompt.text += messages[i];
    prompt.included.push_back(i);
  }
  return prompt;
}

std::expected<std::optional<ContinuedTurn>, GuidanceFailure> deliver_queued_guidance(
    const core::ApplicationState& state, const EndedAgentTurn& turn) {
  auto claimed = claim_queued_guidance(*state.database, turn.team_run_id, turn.member_id);
  if (!claimed) return GuidanceFailed(GuidanceFailure::Storage);
  if (claimed->empty()) return std::optional<ContinuedTurn>();

  std::vector<std::string_view> texts;
  texts.reserve(claimed->size());
  for (const auto& message : *claimed) texts.push_back(message.message);
  const GuidancePrompt prompt = build_guidance_prompt(texts);
  if (!prompt.too_large.empty()) {
    if (auto moved = move_messages(state, turn, ids_at(*claimed, prompt.too_large), MessageStatus::Delivering,
                                   MessageStatus::Failed, guidance_too_large_text);
        !moved) {
      return GuidanceFailed(moved.error());
    }
  }
  if (prompt.included.empty()) return std::optional<ContinuedTurn>();
  const auto included = ids_at(*claimed, prompt.included);

  const std::int64_t mark = turn.run.output.empty() ? 0 : turn.run.output.back().sequence;
  auto launched = reopen_and_launch(state, turn, prompt.text);
  if (!launched) return GuidanceFailed(launched.error());
  if (*launched == Reopened::SessionGone) {
    return give_up(state, turn, included, MessageStatus::Delivering, guidance_session_gone_text);
  }
  if (*launched == Reopened::NotLaunched) {
    return give_up(state, turn, included, MessageStatus::Delivering, guidance_not_launched_text);
  }
  if (auto moved =
          move_messages(state, turn, included, MessageStatus::Delivering, MessageStatus::Delivered, std::nullopt);
      !moved) {
    return GuidanceFailed(moved.error());
  }

  auto continued = await_continuation(state, turn);
  if (!continued) return give_up(state, turn, included, MessageStatus::Delivered, guidance_incomplete_text);
  return std::optional(ContinuedTurn{std::move(*continued), mark});
}

}  // namespace brindlemoor::team_commands
