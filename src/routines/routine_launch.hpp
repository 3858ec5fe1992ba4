#pragma once
// Turning one stored routine into one recorded run and one started piece of
// agent work: an agent task on its own worktree, or a workspace thread that
// is sent the routine's prompt. A routine has at most one run in flight, and
// its third failure in a row switches it off.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "capabilities/store/capability_records.hpp"
#include "core/application_state.hpp"
#include "ipc/request_records.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::routines {

inline constexpr std::string_view routine_agent_unsupported = "The routine agent is unsupported.";
inline constexpr std::string_view routine_agent_not_launched = "The routine agent could not be launched.";
inline constexpr std::string_view thread_routine_needs_terminal =
    "Thread routines require a terminal group in the selected workspace.";
inline constexpr std::string_view routine_gone = "The routine no longer exists.";
inline constexpr std::string_view active_run_queued =
    "This routine already has an active run. Wait for it to finish before starting another manual run.";
inline constexpr std::string_view active_run_skipped =
    "This routine already has an active run. Open its latest result to continue or review it.";

// Failures in a row after which a routine is switched off.
inline constexpr std::int64_t routine_failure_limit = 3;

enum class RoutineLaunchOutcome : std::uint8_t {
  launched,  // a run was recorded and its work started
  queued,    // a run is in flight and the routine waits for it ("queue-one")
  skipped,   // a run is in flight otherwise, or another launch recorded one first
};

// `trigger_reason` is "manual" or "schedule". A failure after the run row was
// written is recorded on the run and counted on the routine as well.
std::expected<RoutineLaunchOutcome, std::string> launch_routine(const core::ApplicationState& state,
                                                                thread_runtime::ThreadServices& services,
                                                                const capabilities::Routine& routine,
                                                                std::string_view trigger_reason);

// The run command: the routine whose id is exactly the request's, launched at once.
std::expected<void, std::string> run_routine_now(const core::ApplicationState& state,
                                                 thread_runtime::ThreadServices& services,
                                                 const ipc::IdRequest& request);

}  // namespace brindlemoor::routines
