#pragma once
// Trying out what an agent run produced before it is applied: a shell in
// the run's worktree, the line that would start its development server,
// and, when there is none but the worktree holds an HTML page, the address
// under which the browser broker serves that page. Nothing of it is stored;
// the run's row and status stay as they are.

#include <expected>
#include <string>
#include <string_view>

#include "browser/broker/broker.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "runs/store/run_requests.hpp"

namespace brindlemoor::runs {

inline constexpr std::string_view run_preview_terminal_name = "Preview terminal";

// "agent-run-preview:" followed by the id as given.
std::string agent_run_preview_key(std::string_view run_id);

// The preview's JSON answer. Only a run at rest (hibernated, completed,
// failed or cancelled) whose worktree is still there (INVALID_STATE). A
// failure after the terminal started leaves it running, and a broker
// session once registered stays registered.
std::expected<std::string, ipc::CommandError> start_agent_run_preview(const core::ApplicationState& state,
                                                                      browser::BrowserBroker& broker,
                                                                      const StartAgentRunPreviewRequest& request);

// Ends the preview's terminals and forgets its broker session, in any
// status of the run; a run without a preview is no error. A run that is
// gone is NOT_FOUND, and then nothing is stopped.
std::expected<void, ipc::CommandError> stop_agent_run_preview(const core::ApplicationState& state,
                                                              browser::BrowserBroker& broker, std::string_view run_id);

}  // namespace brindlemoor::runs
