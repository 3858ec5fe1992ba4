#pragma once
// An agent run's browser lasts as long as the run's agent: once the run
// completes, fails, is cancelled or hibernates, its session's browser
// closes and its profile folder goes; a reply or a resume opens a new one
// on its first browser action.

#include "browser/broker/broker.hpp"
#include "runs/output/run_end_signal.hpp"
#include "support/threads/runtime.hpp"

#include <memory>

namespace brindlemoor::app {

// From here on every announced run end closes the run's session, if it has
// one, on `blocking`: a browser takes its time to end. `and_then` (when set)
// follows every end too, for the rest of what the run leaves.
void close_run_browsers_at_run_end(const std::shared_ptr<browser::BrowserBroker>& broker,
                                   support::BlockingPool& blocking, runs::AgentRunEndFollowUp and_then = {});

// No run end closes anything any more: for the exit, before the browsers
// and the pools stop.
void stop_closing_run_browsers();

}  // namespace brindlemoor::app
