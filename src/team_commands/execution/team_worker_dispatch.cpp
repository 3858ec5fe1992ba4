#include "team_commands/execution/team_worker_dispatch.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "runs/launch/run_launch.hpp"
#include "runs/store/run_status.hpp"
#include "support/text/utf8.hpp"
#include "support/threads/owned_thread.hpp"
#include "team_commands/execution/agent_turns.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::team_commands {
namespace {

using Kind = TeamWorkerOutcomeKind;

bool cancelled(const TeamWorkerContext& context) { return context.cancel && context.cancel->load(); }

TeamWorkerOutcome launch_and_wait(const TeamWorkerJob& job, const TeamWorkerContext& context) {
  if (cancelled(context)) return {Kind::Cancelled, std::nullopt, {}};
  runs::AgentLaunchOptions options;
  options.plugin_flag = true;
  if (!runs::prepare_and_launch_agent_run(context.state, job.task, job.run, context.workspace, job.prompt, options)) {
    return {Kind::Incomplete, std::nullopt, {}};
  }
  auto ended = wait_for_agent_run_end(*context.state.database, job.run.id, agent_run_wait_limit, context.stop);
  if (!ended && ended.error() == AgentWaitFailure::Stopped) return {Kind::Cancelled, std::nullopt, {}};
  if (!ended) {
    // Nothing works on for a wave that gave up on it.
    static_cast<void>(runs::cancel_task_runs(*context.state.database, job.task.id));
    terminals::stop_terminals(context.state, std::span(&job.run.id, 1));
    return {Kind::Incomplete, std::nullopt, {}};
  }
  if (cancelled(context)) return {Kind::Cancelled, std::nullopt, {}};
  if (ended->status != runs::AgentRunStatus::Completed) return {Kind::Incomplete, std::nullopt, {}};
  return {Kind::Finished, std::move(*ended), {}};
}

// Where each worker leaves its outcome, one slot per job made before any
// thread starts, so that reporting needs no allocation.
struct Reports {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<TeamWorkerOutcome> outcomes;
  std::vector<bool> done;
};

void report(Reports& reports, std::size_t slot, TeamWorkerOutcome outcome) {
  std::lock_guard lock(reports.mutex);
  try {
    reports.outcomes[slot] = std::move(outcome);
  } catch (...) {
    reports.outcomes[slot].kind = Kind::ThreadFailed;
    reports.outcomes[slot].text = {};
  }
  reports.done[slot] = true;
  reports.arrived.notify_all();
}

void worker_thread(const TeamWorkerJob& job, const TeamWorkerContext& context, Reports& reports, std::size_t slot) {
  TeamWorkerOutcome outcome;
  try {
    outcome = run_worker_agent_thread(job, context);
  } catch (...) {
    outcome.kind = Kind::ThreadFailed;
  }
  if (outcome.kind == Kind::ThreadFailed) outcome.text = "worker thread panicked";
  report(reports, slot, std::move(outcome));
}

// Linux keeps at most 15 bytes of a thread's name.
std::string worker_thread_name(std::string_view work_item_id) {
  return "bm-tw-" + std::string(work_item_id.substr(0, 9));
}

}  // namespace

std::string worker_fault_text(std::string_view message) {
  if (message.size() <= 256) return std::string(message);
  return std::string(support::cut_at_byte_limit(message, 253)) + "\u2026";
}

TeamWorkerOutcome run_worker_agent_thread(const TeamWorkerJob& job, const TeamWorkerContext& context) {
  try {
    return launch_and_wait(job, context);
  } catch (const std::exception& fault) {
    return {Kind::Failed, std::nullopt, worker_fault_text(fault.what())};
  } catch (...) {
    return {Kind::Failed, std::nullopt, "worker panicked with a non-string payload"};
  }
}

std::expected<TeamWorkerOutcomes, DispatchFailure> dispatch_team_workers(std::vector<TeamWorkerJob> jobs,
                                                                         std::int64_t limit,
                                                                         const TeamWorkerContext& context) {
  if (limit < 1 || limit > static_cast<std::int64_t>(max_concurrent_workers)) {
    return std::unexpected(DispatchFailure::LimitOutOfRange);
  }
  std::set<std::string_view> ids;
  for (const auto& job : jobs) {
    if (!ids.insert(job.work_item_id).second) return std::unexpected(DispatchFailure::RepeatedWorkItem);
  }

  auto reports = std::make_unique<Reports>();
  reports->outcomes.resize(jobs.size());
  reports->done.assign(jobs.size(), false);
  // Each joined as its report is collected; any left are joined on the way out.
  std::vector<support::OwnedThread> threads(jobs.size());
  std::vector<bool> collected(jobs.size(), false);
  TeamWorkerOutcomes outcomes;
  std::size_t next = 0;
  std::size_t running = 0;

  const auto collect_one = [&] {
    std::unique_lock lock(reports->mutex);
    std::size_t slot = 0;
    reports->arrived.wait(lock, [&] {
      for (slot = 0; slot < jobs.size(); ++slot) {
        if (reports->done[slot] && !collected[slot]) return true;
      }
      return false;
    });
    collected[slot] = true;
    TeamWorkerOutcome outcome = std::move(reports->outcomes[slot]);
    lock.unlock();
    threads[slot].join();
    --running;
    return std::pair{slot, std::move(outcome)};
  };

  while (true) {
    while (running < static_cast<std::size_t>(limit) && !cancelled(context) && next < jobs.size()) {
      const std::size_t slot = next;
      try {
        threads[slot] = support::OwnedThread(worker_thread_name(jobs[slot].work_item_id),
                                             [&job = jobs[slot], &context, &reports = *reports, slot](std::stop_token) {
                                               worker_thread(job, context, reports, slot);
                                             });
      } catch (const std::system_error&) {
        while (running > 0) static_cast<void>(collect_one());
        return std::unexpected(DispatchFailure::ThreadNotCreated);
      }
      ++running;
      ++next;
    }
    if (cancelled(context)) {
      for (; next < jobs.size(); ++next) outcomes[jobs[next].work_item_id] = {Kind::NotStarted, std::nullopt, {}};
    }
    if (running == 0) return outcomes;
    auto [slot, outcome] = collect_one();
    outcomes[jobs[slot].work_item_id] = std::move(outcome);
  }
}

}  // namespace brindlemoor::team_commands
