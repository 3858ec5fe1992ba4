#pragma once
// Trying out a team run's integrated result before it is accepted: a shell
// in the run's integration worktree under "team-run-preview:" and the run
// id, the line that would start its development server, and the address of
// a static page that the browser broker serves under the run's id.
// Stopping the preview ends it, and so do cancelling, cleaning up and
// removing the run, whose worktree the shell would otherwise keep using.

#include <expected>
#include <string>
#include <string_view>

#include "browser/broker/broker.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "runs/store/run_requests.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::string_view team_run_preview_key_prefix = "team-run-preview:";
inline constexpr std::string_view team_run_preview_terminal_name = "Team preview terminal";

// The preview's JSON answer, for a run awaiting review or ready to apply
// whose integration worktree is recorded (INVALID_STATE) and still an
// existing folder (INVALID_ARGUMENT). A failure after the terminal started
// leaves it running for the next start to find.
std::expected<std::string, ipc::CommandError> start_team_run_preview(const core::ApplicationState& state,
                                                                     browser::BrowserBroker& broker,
                                                                     const runs::StartAgentRunPreviewRequest& request);

// Ends the preview's terminals and forgets its session with the state's
// broker, whether or not the run is still stored; a preview never started
// is left as it is.
void end_team_run_preview(const core::ApplicationState& state, std::string_view run_id);

// Ends the preview's terminals and forgets its broker session, in every
// status of the run; a preview never started is no error.
std::expected<void, ipc::CommandError> stop_team_run_preview(const core::ApplicationState& state,
                                                             browser::BrowserBroker& broker, std::string_view run_id);

}  // namespace brindlemoor::team_commands
