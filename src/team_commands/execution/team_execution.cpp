#include "team_commands/execution/team_execution.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/worker_result_integration.hpp"
#include "capabilities/store/capability_store.hpp"
#include "events/blackbox_recorder.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "git/worktrees/worktree_commits.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/time_text.hpp"
#include "team_commands/execution/queued_guidance.hpp"
#include "team_commands/execution/team_creation_checks.hpp"
#include "team_commands/execution/team_integration_worktree.hpp"
#include "team_commands/execution/team_worker_dispatch.hpp"
#include "team_commands/execution/worker_prompt.hpp"
#include "team_commands/planning/orchestrator_prompts.hpp"
#include "team_commands/planning/team_plan_checks.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {
namespace {

using teams::TeamRunStatus;
using teams::TeamRunSummary;
using teams::TeamWorkItemStatus;
using teams::TeamWorkItemSummary;
using Stopped = std::unexpected<TeamExecutionFailure>;
using Failure = TeamExecutionFailure;

constexpr std::string_view integrated_summary = "Worker changes were integrated for review.";
constexpr std::string_view overlap_text = "Team worker changes overlap and require repair.";
constexpr std::string_view incomplete_text = "One or more approved work items could not be completed.";
constexpr std::string_view review_summary = "All worker changes are integrated and ready for review.";
constexpr std::string_view planning_busy_text =
    "The team run was still busy with its planning, so its execution did not start.";
constexpr std::string_view not_started_text = "The team run's execution could not be started.";
constexpr std::string_view workspace_gone_text =
    "The team run's workspace is no longer available, so its approved plan could not be carried out after the "
    "application restarted.";
// A reopened run's last thread may still be between its last store and the
// removal of its entry, which takes a few statements; this bounds the wait
// for it, and a thread holding the run longer is at work on it.
constexpr std::chrono::milliseconds last_thread_patience{3000};

template <class T>
using Executed = std::expected<T, TeamExecutionFailure>;

TeamWorkItemSummary work_item_of(const teams::TeamPlanWorkItem& planned) {
  TeamWorkItemSummary item;
  item.assignee_member_id = planned.assignee_member_id;
  item.completion_criteria = planned.completion_criteria;
  item.depends_on = planned.depends_on;
  item.file_hints = planned.file_hints;
  item.id = planned.id;
  item.instructions = planned.instructions;
  item.title = planned.title;
  item.user_review_criteria = planned.user_review_criteria;
  return item;
}

TeamWorkItemSummary* find_item(std::vector<TeamWorkItemSummary>& items, std::string_view id) {
  const auto found = std::ranges::find(items, id, &TeamWorkItemSummary::id);
  return found == items.end() ? nullptr : &*found;
}

const teams::TeamMember* find_assignee(const teams::TeamSummary& team, std::string_view member_id) {
  const auto found = std::ranges::find_if(
      team.members, [&](const teams::TeamMember& m) { return m.id == member_id && m.enabled; });
  return found == team.members.end() ? nullptr : &*found;
}

// Everything one execution works with, gathered once.
class Execution {
 public:
  Execution(const core::ApplicationState& state, const std::string& run_id,
            const workspaces::WorkspaceSummary& workspace, TeamRunCancelFlag cancel, std::stop_token stop)
      : state_(state),
        database_(*state.database),
        run_id_(run_id),
        workspace_(workspace),
        cancel_(cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false)),
        git_cancel_(cancel_),
        stop_(std::move(stop)) {}

  TeamExecution run() {
    if (auto prepared = prepare(); !prepared) return prepared;
    for (const auto& wave : waves_) {
      if (auto done = run_wave(wave); !done) return done;
    }
    if (std::ranges::any_of(items_, [](const auto& i) { return i.status != TeamWorkItemStatus::Completed; })) {
      if (auto saved = save(TeamRunStatus::Blocked, std::string(incomplete_text)); !saved) return saved;
      return Stopped(Failure::Blocked);
    }
    if (!git::stage_and_commit_worktree(worktree_.path, "Brindlemoor team run " + run_prefix(), git_cancel_)) {
      return Stopped(Failure::Git);
    }
    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::AwaitingReview;
    update.work_items = items_;
    update.final_summary = std::optional(std::string(review_summary));
    auto updated = teams::update_team_run_record(database_, run_id_, update);
    if (!updated) return Stopped(Failure::Storage);
    if (!*updated) return Stopped(Failure::InvalidState);
    record_team_event(database_, run_id_, run_.workspace_id, "team.run.awaiting-review",
                      "Agent swarm changes are ready for review",
                      {{"status", teams::team_run_status_name(TeamRunStatus::AwaitingReview)}});
    return {};
  }

 private:
  bool cancelled() const { return cancel_->load(); }
  std::string run_prefix() const { return git::take_id_prefix(run_id_, 8); }

  TeamExecution save(TeamRunStatus status, std::optional<std::string> error) {
    return save_team_run_work_items(database_, run_id_, status, items_, std::move(error));
  }

  TeamExecution prepare() {
    auto loaded = teams::load_team_run_record(database_, run_id_);
    if (!loaded) return Stopped(Failure::Storage);
    if (!*loaded || !(*loaded)->plan) return Stopped(Failure::InvalidState);
    run_ = std::move(**loaded);
    const teams::TeamPlan& plan = *run_.plan;
    if (!validate_team_plan(run_.team, plan)) return Stopped(Failure::InvalidState);
    const std::int64_t limit = run_.team.policy.max_concurrent_workers;
    if (limit < 1) return Stopped(Failure::InvalidState);
    auto layers = order_plan_work_items(plan.items);
    if (!layers) return Stopped(Failure::InvalidState);
    waves_ = plan_dispatch_waves(*layers, static_cast<std::size_t>(limit));

    if (auto worktree = integration_worktree(); !worktree) return worktree;
    items_ = run_.work_items;
    if (items_.empty()) std::ranges::transform(plan.items, std::back_inserter(items_), work_item_of);

    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::Executing;
    update.work_items = items_;
    update.integration_worktree_path = std::optional(worktree_.path.string());
    update.integration_base_commit = std::optional(worktree_.base_commit);
    update.error = std::optional<std::string>();
    auto updated = teams::update_team_run_record(database_, run_id_, update);
    if (!updated || !*updated) {
      // No run names a new worktree: the journal takes back what it made.
      git::undo_journalled(journal_, git_cancel_);
      return Stopped(!updated ? Failure::Storage : Failure::InvalidState);
    }
    if (journal_) journal_->settle();
    record_team_event(database_, run_id_, run_.workspace_id, "team.execution.started", "Agent swarm workers started",
                      {{"status", teams::team_run_status_name(TeamRunStatus::Executing)},
                       {"workItemCount", items_.size()}});
    return {};
  }

  TeamExecution integration_worktree() {
    const auto root = *state_.data_dir / "worktrees";
    const auto& path = run_.integration_worktree_path;
    const auto& base = run_.integration_base_commit;
    if (path.has_value() != base.has_value()) return Stopped(Failure::InvalidState);
    // A new worktree is journalled until the run's row names it.
    auto worktree =
        path ? reuse_team_integration_worktree(*path, root, run_id_, *base)
             : create_team_integration_worktree(
                   workspace_.path, root, run_.workspace_id, run_id_, git_cancel_,
                   git::journal_worktree_into(journal_, database_, team_creation_checks(),
                                              storage::CreationKind::team_worktree, run_id_, workspace_.path, root));
    if (!worktree) {
      git::undo_journalled(journal_, git_cancel_);
      return Stopped(Failure::Git);
    }
    worktree_ = std::move(*worktree);
    return {};
  }

  TeamExecution run_wave(const std::vector<std::string>& wave) {
    if (cancelled()) return Stopped(Failure::Cancelled);
    auto stored = teams::load_team_run_record(database_, run_id_);
    if (!stored) return Stopped(Failure::Storage);
    if (*stored && (*stored)->status == TeamRunStatus::Cancelled) return Stopped(Failure::Cancelled);

    std::vector<TeamWorkerJob> jobs;
    for (const auto& id : wave) {
      TeamWorkItemSummary* item = find_item(items_, id);
      if (item == nullptr) return Stopped(Failure::InvalidState);
      if (!is_ready(*item)) continue;
      auto job = launch_item(id);
      if (!job) return Stopped(job.error());
      jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return {};
    if (auto saved = save(TeamRunStatus::Executing, std::nullopt); !saved) return saved;

    workspaces::WorkspaceSummary integration = workspace_;
    integration.path = worktree_.path.string();
    integration.repository_path = worktree_.path.string();
    const TeamWorkerContext context{state_, cancel_, std::move(integration), stop_};
    auto outcomes = dispatch_team_workers(std::move(jobs), run_.team.policy.max_concurrent_workers, context);
    if (!outcomes) return Stopped(Failure::Blocked);
    for (auto& [id, outcome] : *outcomes) {
      if (auto handled = handle_outcome(id, std::move(outcome), context); !handled) return handled;
    }
    if (!git::stage_and_commit_worktree(worktree_.path, "Integrate team run wave " + run_prefix(), git_cancel_)) {
      return Stopped(Failure::Git);
    }
    return {};
  }

  bool is_ready(const TeamWorkItemSummary& item) {
    if (item.status != TeamWorkItemStatus::Queued) return false;
    return std::ranges::all_of(item.depends_on, [&](const std::string& dependency) {
      const TeamWorkItemSummary* found = find_item(items_, dependency);
      return found != nullptr && found->status == TeamWorkItemStatus::Completed;
    });
  }

  Executed<TeamWorkerJob> launch_item(const std::string& id) {
    TeamWorkItemSummary& item = *find_item(items_, id);
    const teams::TeamMember* assignee = find_assignee(run_.team, item.assignee_member_id);
    if (assignee == nullptr) return Stopped(Failure::InvalidState);
    item.status = TeamWorkItemStatus::Running;
    item.started_at = support::now_rfc3339();
    if (auto saved = save(TeamRunStatus::Executing, std::nullopt); !saved) return Stopped(saved.error());

    std::string prompt = build_worker_prompt(run_.team.name, run_.prompt, *assignee, item);
    if (prompt.size() > max_prompt_with_skills_bytes) return Stopped(Failure::PromptTooLarge);
    auto skills = capabilities::list_skills(database_);
    if (!skills) return Stopped(Failure::Storage);
    for (const auto& skill : *skills) {
      if (!skill.enabled || std::ranges::find(assignee->skill_ids, skill.id) == assignee->skill_ids.end()) continue;
      if (!append_skill_block(prompt, skill.name, skill.version, skill.skill_markdown)) {
        return Stopped(Failure::PromptTooLarge);
      }
    }

    auto task = runs::insert_task(database_, workspace_.id, run_id_, prompt);
    if (!task) return Stopped(Failure::Storage);
    if (!capabilities::replace_capability_bindings(database_, "task", task->id, assignee->skill_ids,
                                                   assignee->plugin_ids)) {
      return Stopped(Failure::Storage);
    }
    auto agent_run = runs::insert_agent_run(database_, task->id, assignee->agent, assignee->model,
                                            assignee->provider_id, assignee->effort);
    if (!agent_run) return Stopped(Failure::Storage);
    if (!capabilities::replace_capability_bindings(database_, "agent", agent_run->id, assignee->skill_ids,
                                                   assignee->plugin_ids)) {
      return Stopped(Failure::Storage);
    }
    // Kept in memory only: the next save, before the wave is dispatched, stores it.
    item.agent_run_id = agent_run->id;
    record_item_event(item, "team.work-item.started", "Agent swarm work item started",
                      {{"status", "running"}, {"title", item.title}});
    return TeamWorkerJob{std::move(*agent_run), std::move(*task), std::move(prompt), id};
  }

  TeamExecution handle_outcome(const std::string& id, TeamWorkerOutcome outcome, const TeamWorkerContext& context) {
    if (cancelled()) return Stopped(Failure::Cancelled);
    TeamWorkItemSummary* item = find_item(items_, id);
    if (item == nullptr) return Stopped(Failure::InvalidState);
    if (outcome.kind == TeamWorkerOutcomeKind::Finished && outcome.run) {
      return integrate(*item, std::move(*outcome.run), context);
    }
    item->status = TeamWorkItemStatus::Failed;
    item->finished_at = support::now_rfc3339();
    if (auto saved = save(TeamRunStatus::Blocked, std::string(worker_failed_text)); !saved) return saved;
    record_item_event(*item, "team.work-item.failed", "Agent swarm work item failed", {{"status", "failed"}});
    return Stopped(Failure::Blocked);
  }

  TeamExecution integrate(TeamWorkItemSummary& item, runs::AgentRun agent_run, const TeamWorkerContext& context) {
    auto task = runs::load_task_locked(database_, agent_run.task_id);
    if (!task) return Stopped(Failure::Storage);
    if (!*task) return Stopped(Failure::InvalidState);
    const std::optional<nlohmann::json> no_schema;
    auto guided = deliver_queued_guidance(state_, EndedAgentTurn{agent_run, **task, item.assignee_member_id, run_id_,
                                                                 context.workspace, no_schema, false, stop_});
    if (!guided) {
      return Stopped(guided.error() == GuidanceFailure::Storage ? Failure::Storage : Failure::InvalidState);
    }
    if (*guided) agent_run = std::move((*guided)->run);

    const integration::WorktreeChangeSource source{agent_run.id,
                                                   agent_run.base_commit,
                                                   agent_run.branch_name,
                                                   agent_run.worktree_path,
                                                   agent_run.applied_at,
                                                   agent_run.cleaned_at};
    auto integrated = integration::team_run_integrate_worker_result(source, worktree_.path,
                                                                    git::ConflictStrategy::abort, git_cancel_);
    if (!integrated) return Stopped(Failure::Git);
    if (integrated->outcome == git::apply_outcome_conflicts) {
      // A cancellation during the patch check also reads as conflicts.
      if (cancelled()) return Stopped(Failure::Cancelled);
      item.status = TeamWorkItemStatus::Blocked;
      item.finished_at = support::now_rfc3339();
      if (auto saved = save(TeamRunStatus::Blocked, std::string(overlap_text)); !saved) return saved;
      return Stopped(Failure::Conflict);
    }
    static_cast<void>(runs::mark_agent_run_applied(database_, agent_run.id));
    item.status = TeamWorkItemStatus::Completed;
    item.finished_at = support::now_rfc3339();
    item.summary = std::string(integrated_summary);
    if (auto saved = save(TeamRunStatus::Integrating, std::nullopt); !saved) return saved;
    record_item_event(item, "team.work-item.completed", "Agent swarm work item integrated", {{"status", "completed"}});
    return {};
  }

  void record_item_event(const TeamWorkItemSummary& item, std::string_view type, std::string_view summary,
                         std::vector<events::BlackboxField> pairs) {
    events::EventCorrelation context = teams::team_run_event_correlation(run_id_, run_.workspace_id);
    context.work_item_id = item.id;
    if (item.agent_run_id) {
      context.run_id = *item.agent_run_id;
      if (auto agent_run = runs::load_agent_run(database_, *item.agent_run_id, runs::run_record_alone);
          agent_run && *agent_run) {
        context.task_id = (*agent_run)->task_id;
      }
    }
    events::record_blackbox_event_fields(database_, context, type, "team", summary, std::move(pairs));
  }

  const core::ApplicationState& state_;
  storage::DatabaseHandle& database_;
  const std::string& run_id_;
  const workspaces::WorkspaceSummary& workspace_;
  TeamRunCancelFlag cancel_;
  platform::CancelFlag git_cancel_;
  std::stop_token stop_;
  TeamRunSummary run_;
  DispatchGroups waves_;
  TeamIntegrationWorktree worktree_;
  // A new integration worktree's row, until the team run's row names it.
  std::optional<git::JournalledCreation> journal_;
  std::vector<TeamWorkItemSummary> items_;
};

TeamRunStatus final_status_of(TeamRunStatus stored, TeamExecutionFailure failure) {
  if (stored == TeamRunStatus::Blocked || stored == TeamRunStatus::Failed || stored == TeamRunStatus::Cancelled) {
    return stored;
  }
  return failure == Failure::Cancelled ? TeamRunStatus::Cancelled : TeamRunStatus::Failed;
}

// Running items take the run's end; queued ones are cancelled unless the run
// is only blocked.
void close_items(std::vector<TeamWorkItemSummary>& items, TeamRunStatus status, const std::string& now) {
  for (auto& item : items) {
    if (item.status == TeamWorkItemStatus::Running) {
      item.status = status == TeamRunStatus::Blocked     ? TeamWorkItemStatus::Blocked
                    : status == TeamRunStatus::Cancelled ? TeamWorkItemStatus::Cancelled
                                                         : TeamWorkItemStatus::Failed;
      item.finished_at = now;
    } else if (item.status == TeamWorkItemStatus::Queued && status != TeamRunStatus::Blocked) {
      item.status = TeamWorkItemStatus::Cancelled;
      item.finished_at = now;
    }
  }
}

struct TeamExecutionJob {
  core::ApplicationState state;
  std::string run_id;
  workspaces::WorkspaceSummary workspace;
  TeamRunCancelFlag cancel;
  std::stop_token stop = {};
};

void run_team_execution_thread(const TeamExecutionJob& job) {
  execute_and_finish_team_run(job.state, job.run_id, job.workspace, job.cancel, job.stop);
  remove_running_team_run_handle(*job.state.running_team_runs, job.run_id);
}

// Stores the run ended in `status` with `error`, its open items closed to
// match, and records the matching team event. Store failures are ignored.
void store_team_run_end(storage::DatabaseHandle& database, TeamRunSummary& run, TeamRunStatus status,
                        std::string error) {
  const std::string now = support::now_rfc3339();
  close_items(run.work_items, status, now);
  teams::TeamRunUpdate update;
  update.status = status;
  update.work_items = run.work_items;
  update.error = std::optional(std::move(error));
  if (status != TeamRunStatus::Blocked) update.completed_at = std::optional(now);
  static_cast<void>(teams::update_team_run_record(database, run.id, update));
  const auto [type, summary] =
      status == TeamRunStatus::Cancelled ? std::pair{"team.run.cancelled", "Agent swarm run cancelled"}
      : status == TeamRunStatus::Blocked ? std::pair{"team.run.blocked", "Agent swarm run needs attention"}
                                         : std::pair{"team.run.failed", "Agent swarm run failed"};
  record_team_event(database, run.id, run.workspace_id, type, summary, {{"status", teams::team_run_status_name(status)}});
}

// A run stored executing whose execution never started has nothing left to
// move it on, so it ends failed with why instead of showing as at work.
void fail_unstarted_execution(storage::DatabaseHandle& database, const std::string& run_id, std::string_view why) {
  auto loaded = teams::load_team_run_record(database, run_id);
  if (!loaded || !*loaded || (*loaded)->status != TeamRunStatus::Executing) return;
  store_team_run_end(database, **loaded, TeamRunStatus::Failed, std::string(why));
}

}  // namespace

TeamExecution save_team_run_work_items(storage::DatabaseHandle& database, const std::string& run_id,
                                       teams::TeamRunStatus status,
                                       const std::vector<teams::TeamWorkItemSummary>& items,
                                       std::optional<std::string> error) {
  teams::TeamRunUpdate update;
  update.status = status;
  update.work_items = items;
  update.error = std::move(error);
  auto updated = teams::update_team_run_record(database, run_id, update);
  if (!updated) return Stopped(Failure::Storage);
  if (!*updated) return Stopped(Failure::InvalidState);
  return {};
}

TeamExecution execute_team_run(const core::ApplicationState& state, const std::string& run_id,
                               const workspaces::WorkspaceSummary& workspace, const TeamRunCancelFlag& cancel,
                               std::stop_token stop) {
  return Execution(state, run_id, workspace, cancel, std::move(stop)).run();
}

void finish_team_execution(storage::DatabaseHandle& database, const std::string& run_id,
                           const TeamExecution& outcome) {
  if (outcome) return;
  auto loaded = teams::load_team_run_record(database, run_id);
  if (!loaded || !*loaded) return;
  TeamRunSummary& run = **loaded;
  const TeamRunStatus status = final_status_of(run.status, outcome.error());
  std::string error = run.error.value_or(std::string(worker_failed_text));
  store_team_run_end(database, run, status, std::move(error));
}

void execute_and_finish_team_run(const core::ApplicationState& state, const std::string& run_id,
                                 const workspaces::WorkspaceSummary& workspace, const TeamRunCancelFlag& cancel,
                                 std::stop_token stop) {
  try {
    auto outcome = execute_team_run(state, run_id, workspace, cancel, stop);
    if (stop.stop_requested()) return;
    finish_team_execution(*state.database, run_id, outcome);
  } catch (...) {
    try {
      finish_team_execution(*state.database, run_id, Stopped(Failure::InvalidState));
    } catch (...) {
      // The run keeps its state until the next start-up closes it.
    }
  }
}

TeamThreadStart start_team_run_execution_thread(const core::ApplicationState& state, const std::string& run_id,
                                                const workspaces::WorkspaceSummary& workspace) {
  auto registered = state.running_team_runs->try_add_within(run_id, execution_thread_name, last_thread_patience);
  if (!registered) {
    // An execution that holds the run carries it on; a planning thread stores
    // only while the run is planning, so it would leave the run as it is.
    if (registered.error() == planning_thread_name) {
      fail_unstarted_execution(*state.database, run_id, planning_busy_text);
    }
    return TeamThreadStart::AlreadyRunning;
  }
  const TeamThreadStart start = start_registered_team_run_thread(
      state, run_id, execution_thread_name, std::move(*registered),
      [&](TeamRunCancelFlag cancel) { return TeamExecutionJob{state, run_id, workspace, std::move(cancel)}; },
      [](const TeamExecutionJob& job) { run_team_execution_thread(job); });
  if (start != TeamThreadStart::Started) fail_unstarted_execution(*state.database, run_id, not_started_text);
  return start;
}

void resume_approved_team_runs(const core::ApplicationState& state) {
  auto& database = *state.database;
  auto ids = teams::load_approved_not_begun_team_run_ids(database);
  if (!ids) {
    fmt::print(stderr, "The approved team runs to carry on could not be read: {}\n",
               storage::format_storage_error(ids.error()));
    return;
  }
  for (const auto& id : *ids) {
    auto loaded = teams::load_team_run_record(database, id);
    if (!loaded || !*loaded) continue;
    auto workspace = runs::resolve_agent_workspace(database, (*loaded)->workspace_id);
    if (!workspace) {
      fail_unstarted_execution(database, id, workspace_gone_text);
      continue;
    }
    // A start that fails stores the run failed with why.
    static_cast<void>(start_team_run_execution_thread(state, id, *workspace));
  }
}

}  // namespace brindlemoor::team_commands
