#pragma once
// The registry of team runs that have a planning or execution thread: at
// most one thread per run, each holding the run's cancel flag. The
// registry's mutex is held for one map operation only, never together with
// the database lock.

#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>

#include "core/application_state.hpp"

namespace brindlemoor::team_commands {

using TeamRunCancelFlag = core::CancellationRegistry::Flag;

// What starting a run's planning or execution thread came to.
enum class TeamThreadStart : std::uint8_t { Started, AlreadyRunning, NotStarted };

// A new, unset flag for the run; none when the run already has a thread.
inline TeamRunCancelFlag register_running_team_run(core::CancellationRegistry& registry, const std::string& run_id) {
  return registry.try_add(run_id);
}

// The thread's last step; a run without an entry is ignored.
inline void remove_running_team_run_handle(core::CancellationRegistry& registry, const std::string& run_id) {
  registry.remove(run_id);
}

// Linux keeps at most 15 bytes of a thread's name. Each run's registry entry
// is held under the name of the thread that holds it.
inline constexpr const char* planning_thread_name = "bm-team-plan";
inline constexpr const char* execution_thread_name = "bm-team-run";

// Starts the thread named `name` for a run just registered with `cancel`;
// `make_job` turns the flag into the job the thread runs with `body`, and the
// job's `stop` is the thread's stop token, which the exit's cancel_all
// requests. A thread that cannot start leaves no entry behind.
template <typename MakeJob, typename Body>
TeamThreadStart start_registered_team_run_thread(const core::ApplicationState& state, const std::string& run_id,
                                                 const char* name, TeamRunCancelFlag cancel, MakeJob&& make_job,
                                                 Body body) {
  auto job = std::forward<MakeJob>(make_job)(std::move(cancel));
  const bool started =
      state.running_team_runs->start_thread(name, [job = std::move(job), body](std::stop_token stop) mutable {
        job.stop = std::move(stop);
        body(job);
      });
  if (!started) {
    remove_running_team_run_handle(*state.running_team_runs, run_id);
    return TeamThreadStart::NotStarted;
  }
  return TeamThreadStart::Started;
}

// Registers the run under `name` and starts its thread as above.
template <typename MakeJob, typename Body>
TeamThreadStart start_team_run_thread(const core::ApplicationState& state, const std::string& run_id, const char* name,
                                      MakeJob&& make_job, Body body) {
  auto cancel = state.running_team_runs->try_add(run_id, name);
  if (!cancel) return TeamThreadStart::AlreadyRunning;
  return start_registered_team_run_thread(state, run_id, name, std::move(cancel), std::forward<MakeJob>(make_job),
                                          std::move(body));
}

}  // namespace brindlemoor::team_commands
