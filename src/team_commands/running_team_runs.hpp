#pragma once
// The registry of team runs that have a planning or execution thread: at
// most one thread per run, each holding the run's cancel flag. The
// registry's mutex is held for one map operation only, never together with
// the database lock.

#include <cstdint>
#include <string>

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

}  // namespace brindlemoor::team_commands
