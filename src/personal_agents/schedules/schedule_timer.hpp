#pragma once
// The background timer that sends due agent schedules: a pass at once, then
// one every 15 seconds until the service shuts down. Each due schedule is
// moved on and written before its prompt is sent, so it fires at most once
// per due time even when the application stops during the send.

#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"

#include <chrono>
#include <memory>

namespace brindlemoor::personal_agents {

inline constexpr std::chrono::seconds schedule_timer_interval{15};

// One pass over the schedule file: every due schedule is fired in file
// order. Failures end the pass or land in the schedule's `lastError`.
void run_agent_schedule_timer_pass(PersonalAgentService& service, const core::ApplicationState& state);

// The timer thread's body; sleeps between passes until the next one is due
// and returns as soon as the service's shutting-down flag is set, or after
// the pass under way.
void run_agent_schedule_timer(std::shared_ptr<PersonalAgentService> service,
                              std::shared_ptr<const core::ApplicationState> state);

}  // namespace brindlemoor::personal_agents
