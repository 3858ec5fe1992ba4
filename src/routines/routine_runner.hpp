#pragma once
// The background thread that keeps routines going: every pass settles the
// runs in flight against their tasks and threads, prunes old runs, and fires
// the routines whose time has come.

#include <memory>

#include "core/application_state.hpp"
#include "ipc/app_handle.hpp"
#include "support/threads/waitable_flag.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::routines {

// Set once when the application exits; a waiting runner ends at once, one
// in a pass when the pass is done.
struct RoutineRunnerStopFlag {
  support::WaitableFlag stopped;
};

// Each routine keeps this many of its newest runs, and those in flight.
inline constexpr int routine_runs_kept = 100;

// One pass. Without thread services nothing is launched, but due routines
// are still moved to their next time.
void run_routine_runner_pass(const core::ApplicationState& state, thread_runtime::ThreadServices* services);

// The thread body: a pass at once, then one after every 20 seconds of
// waiting, until `stop` is set; storing it ends the wait at once. The
// application state and the thread services are looked up once, through
// `app`.
void run_routine_runner(ipc::AppHandle& app, const std::shared_ptr<RoutineRunnerStopFlag>& stop);

}  // namespace brindlemoor::routines
