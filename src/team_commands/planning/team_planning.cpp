#include "team_commands/planning/team_planning.hpp"

#include <algorithm>

#include "capabilities/store/capability_store.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/time_text.hpp"
#include "team_commands/execution/queued_guidance.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/execution/team_members.hpp"
#include "team_commands/planning/orchestrator_answer.hpp"
#include "team_commands/planning/orchestrator_prompts.hpp"
#include "team_commands/planning/orchestrator_turn.hpp"
#include "team_commands/planning/planning_failure.hpp"
#include "team_commands/planning/team_plan_schema.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {
namespace {

using teams::TeamRunStatus;
using teams::TeamRunSummary;

template <class T>
using Planned = std::expected<T, PlanningFailure>;
using Failed = std::unexpected<PlanningFailure>;

struct OrchestratorTurn {
  runs::AgentTask task;
  runs::AgentRun run;
};

// The run as stored now, when it is still planning; none when it moved on.
Planned<std::optional<TeamRunSummary>> load_planning_run(storage::DatabaseHandle& database, const std::string& id) {
  auto run = teams::load_team_run_record(database, id);
  if (!run) return Failed(PlanningFailure::Storage);
  if (!*run || (*run)->status != TeamRunStatus::Planning) return std::optional<TeamRunSummary>();
  return std::move(*run);
}

Planned<std::string> build_prompt(const TeamRunSummary& run, const std::optional<std::string>& feedback) {
  std::optional<std::string> prompt;
  if (!feedback) {
    prompt = build_initial_planning_prompt(run.team, run.prompt);
  } else if (run.plan) {
    prompt = build_revision_planning_prompt(run.team, run.prompt, *run.plan, *feedback);
  }
  if (!prompt) return Failed(PlanningFailure::Other);
  return std::move(*prompt);
}

// The prompt with a block per enabled skill of the orchestrator, in the
// skills' name order; skills it lists that are gone or disabled are left out.
Planned<std::string> append_orchestrator_skills(storage::DatabaseHandle& database,
                                                const teams::TeamMember& orchestrator, std::string prompt) {
  if (prompt.size() > max_prompt_with_skills_bytes) return Failed(PlanningFailure::TooLarge);
  auto skills = capabilities::list_skills(database);
  if (!skills) return Failed(PlanningFailure::Storage);
  for (const auto& skill : *skills) {
    if (!skill.enabled || std::ranges::find(orchestrator.skill_ids, skill.id) == orchestrator.skill_ids.end()) {
      continue;
    }
    if (!append_skill_block(prompt, skill.name, skill.version, skill.skill_markdown)) {
      return Failed(PlanningFailure::TooLarge);
    }
  }
  return prompt;
}

Planned<OrchestratorTurn> record_orchestrator_turn(storage::DatabaseHandle& database, const TeamRunSummary& run,
                                                   const teams::TeamMember& orchestrator, std::string_view prompt) {
  auto task = runs::insert_task(database, run.workspace_id, run.id, prompt);
  if (!task) return Failed(PlanningFailure::Storage);
  if (!capabilities::replace_capability_bindings(database, "task", task->id, orchestrator.skill_ids,
                                                 orchestrator.plugin_ids)) {
    return Failed(PlanningFailure::Storage);
  }
  auto agent_run = runs::insert_agent_run(database, task->id, orchestrator.agent, orchestrator.model,
                                          orchestrator.provider_id, orchestrator.effort);
  if (!agent_run) return Failed(PlanningFailure::Storage);
  if (!capabilities::replace_capability_bindings(database, "agent", agent_run->id, orchestrator.skill_ids,
                                                 orchestrator.plugin_ids)) {
    return Failed(PlanningFailure::Storage);
  }
  teams::TeamRunUpdate update;
  update.orchestrator_agent_run_id = std::optional(agent_run->id);
  update.error = std::optional<std::string>();
  auto updated = teams::update_team_run_record(database, run.id, update);
  if (!updated) return Failed(PlanningFailure::Storage);
  if (!*updated) return Failed(PlanningFailure::Other);
  return OrchestratorTurn{std::move(*task), std::move(*agent_run)};
}

runs::AgentLaunchOptions orchestrator_launch_options(const nlohmann::json& schema, bool resume) {
  runs::AgentLaunchOptions options;
  options.output_schema = schema;
  options.resume = resume;
  options.read_only = true;
  options.full_access = false;
  options.plugin_flag = true;
  return options;
}

// The one repair turn in the orchestrator's own session; the reply counts
// only output that came after the first turn.
Planned<std::string> repair_turn(const TeamPlanningJob& job, const TeamRunSummary& run, const OrchestratorTurn& turn,
                                 const runs::AgentRun& answered, PlanRejectionCategory category,
                                 const nlohmann::json& schema) {
  auto& database = *job.state.database;
  if (job.cancel && job.cancel->load()) return Failed(PlanningFailure::Cancelled);
  const auto repair = build_plan_repair_prompt(category, list_enabled_worker_ids(run.team));
  if (!repair) return Failed(PlanningFailure::Other);
  const std::optional<std::int64_t> mark =
      answered.output.empty() ? std::nullopt : std::optional(answered.output.back().sequence);
  {
    // Held from the hibernation to the end of the resumed launch, as every
    // relaunch of a run holds it; never across the wait.
    const auto run_lock = job.state.run_locks->lock(turn.run.id);
    auto hibernated = runs::mark_agent_run_hibernated(database, turn.run.id);
    if (!hibernated) return Failed(PlanningFailure::Storage);
    if (!*hibernated) return Failed(PlanningFailure::Other);
    if (!runs::update_task_status_from_runs(database, turn.task.id)) return Failed(PlanningFailure::Storage);
    auto reloaded = runs::load_agent_run(database, turn.run.id);
    if (!reloaded || !*reloaded) return Failed(PlanningFailure::Other);
    if (!runs::prepare_and_launch_agent_run(job.state, turn.task, **reloaded, job.workspace, *repair,
                                            orchestrator_launch_options(schema, true))) {
      return Failed(PlanningFailure::OrchestratorIncomplete);
    }
  }
  auto repaired = await_orchestrator_turn(job.state, turn.task.id, turn.run.id, job.stop);
  if (!repaired) return Failed(repaired.error());
  return read_orchestrator_reply(*job.state.data_dir, *repaired, mark);
}

// Steps up to a checked plan, or the reason there is none; none when the
// run left planning before the orchestrator was started.
Planned<std::optional<teams::TeamPlan>> plan_with_orchestrator(const TeamPlanningJob& job, const TeamRunSummary& run) {
  auto& database = *job.state.database;
  const teams::TeamMember* orchestrator = find_enabled_orchestrator(run.team);
  if (orchestrator == nullptr) return Failed(PlanningFailure::Other);
  auto prompt = build_prompt(run, job.revision_feedback);
  if (!prompt) return Failed(prompt.error());
  const auto schema = build_team_plan_schema(run.team);
  if (!schema) return Failed(PlanningFailure::Other);
  auto full_prompt = append_orchestrator_skills(database, *orchestrator, *prompt);
  if (!full_prompt) return Failed(full_prompt.error());

  // The task keeps the prompt without the skill blocks, as the user reads it.
  auto turn = record_orchestrator_turn(database, run, *orchestrator, *prompt);
  if (!turn) return Failed(turn.error());
  if (!runs::prepare_and_launch_agent_run(job.state, turn->task, turn->run, job.workspace, *full_prompt,
                                          orchestrator_launch_options(*schema, false))) {
    return Failed(PlanningFailure::OrchestratorIncomplete);
  }
  auto answered = await_orchestrator_turn(job.state, turn->task.id, turn->run.id, job.stop);
  if (!answered) return Failed(answered.error());
  const std::optional<nlohmann::json> guidance_schema(*schema);
  auto guided = deliver_queued_guidance(
      job.state,
      EndedAgentTurn{*answered, turn->task, orchestrator->id, run.id, job.workspace, guidance_schema, true, job.stop});
  if (!guided) {
    return Failed(guided.error() == GuidanceFailure::Storage ? PlanningFailure::Storage : PlanningFailure::Other);
  }
  std::optional<std::int64_t> mark;
  if (*guided) {
    answered = std::move((*guided)->run);
    mark = (*guided)->mark;
  }
  auto plan = parse_team_plan_output(run.team, read_orchestrator_reply(*job.state.data_dir, *answered, mark));
  if (plan) return std::optional(std::move(*plan));

  auto reply = repair_turn(job, run, *turn, *answered, plan.error(), *schema);
  if (!reply) return Failed(reply.error());
  auto repaired = parse_team_plan_output(run.team, *reply);
  if (!repaired) return Failed(planning_failure_of(repaired.error()));
  return std::optional(std::move(*repaired));
}

// Whether the stored plan is to be executed at once, on this thread.
Planned<bool> store_plan(storage::DatabaseHandle& database, const std::string& run_id, teams::TeamPlan plan) {
  auto run = load_planning_run(database, run_id);
  if (!run) return Failed(run.error());
  if (!*run) return false;  // moved on meanwhile: the plan is dropped
  const bool dispatch = (*run)->team.policy.auto_dispatch_valid_plans;
  const std::size_t item_count = plan.items.size();
  teams::TeamRunUpdate update;
  update.plan = std::optional(std::move(plan));
  update.status = dispatch ? TeamRunStatus::Executing : TeamRunStatus::AwaitingApproval;
  update.error = std::optional<std::string>();
  auto updated = teams::update_team_run_record(database, run_id, update);
  if (!updated) return Failed(PlanningFailure::Storage);
  if (!*updated) return false;
  record_team_event(database, run_id, (*run)->workspace_id, "team.plan.ready", "Agent swarm plan is ready",
                    {{"status", teams::team_run_status_name(*update.status)}, {"workItemCount", item_count}});
  return dispatch;
}

// Writes the failure only while the run is still planning; records no event.
void fail_planning(storage::DatabaseHandle& database, const std::string& run_id, PlanningFailure failure) {
  auto run = teams::load_team_run_record(database, run_id);
  if (!run || !*run || (*run)->status != TeamRunStatus::Planning) return;
  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::Failed;
  update.error = std::optional(std::string(planning_failure_text(failure)));
  update.completed_at = std::optional(support::now_rfc3339());
  static_cast<void>(teams::update_team_run_record(database, run_id, update));
}

Planned<void> plan_run(const TeamPlanningJob& job) {
  auto run = load_planning_run(*job.state.database, job.run_id);
  if (!run) return Failed(run.error());
  if (!*run) return {};
  auto plan = plan_with_orchestrator(job, **run);
  if (!plan) return Failed(plan.error());
  if (!*plan) return {};
  auto dispatch = store_plan(*job.state.database, job.run_id, std::move(**plan));
  if (!dispatch) return Failed(dispatch.error());
  if (*dispatch) {
    // The run has left planning: execution stores its own outcome, and a
    // run it stops short is finished as the execution thread finishes it.
    execute_and_finish_team_run(job.state, job.run_id, job.workspace, job.cancel, job.stop);
  }
  return {};
}

}  // namespace

void run_team_planning_loop(const TeamPlanningJob& job) {
  try {
    // A run the exit stopped is left planning, for the next start-up to close.
    if (auto planned = plan_run(job); !planned && !job.stop.stop_requested()) {
      fail_planning(*job.state.database, job.run_id, planned.error());
    }
  } catch (...) {
    try {
      fail_planning(*job.state.database, job.run_id, PlanningFailure::Other);
    } catch (...) {
      // The run stays planning until the next start-up closes it.
    }
  }
  remove_running_team_run_handle(*job.state.running_team_runs, job.run_id);
}

TeamThreadStart start_team_run_planning_thread(const core::ApplicationState& state, const std::string& run_id,
                                               const workspaces::WorkspaceSummary& workspace,
                                               std::optional<std::string> revision_feedback) {
  return start_team_run_thread(
      state, run_id, planning_thread_name,
      [&](TeamRunCancelFlag cancel) {
        return TeamPlanningJob{state, run_id, workspace, std::move(revision_feedback), std::move(cancel)};
      },
      [](const TeamPlanningJob& job) { run_team_planning_loop(job); });
}

}  // namespace brindlemoor::team_commands
