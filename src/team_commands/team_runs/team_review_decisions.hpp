#pragma once
// The user's decision on a team run's integrated result: confirm it, and the
// run is ready to apply; or send it back with feedback, and the last
// completed work item is repaired by its worker while the run executes
// again. Neither touches the integration worktree or the revision round.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

struct RejectTeamReviewRequest {
  std::string feedback;
  std::string run_id;
  bool operator==(const RejectTeamReviewRequest&) const = default;
};
const support::RecordReader<RejectTeamReviewRequest>& record_reader(support::Tag<RejectTeamReviewRequest>);

// Only a run awaiting review is confirmed (INVALID_STATE, nothing recorded);
// it becomes ready to apply with its error cleared.
std::expected<std::string, ipc::CommandError> confirm_team_review(const core::ApplicationState& state,
                                                                  const TeamRunIdRequest& request);

// Feedback of 3 to 20000 bytes once trimmed, without NUL, is admitted before
// the run is read (INVALID_ARGUMENT); the run must then await review, the
// feedback stay within 4000 bytes and hold no control character but tab and
// line breaks, and a work item be completed (INVALID_STATE).
std::expected<std::string, ipc::CommandError> reject_team_review(const core::ApplicationState& state,
                                                                 const RejectTeamReviewRequest& request);

// The repaired item's instructions: as many of its old characters as 12000
// less the repair request's bytes, without trailing white space, then the
// repair request ending in the trimmed feedback.
std::string instructions_with_review_repair(std::string_view instructions, std::string_view feedback);

}  // namespace brindlemoor::team_commands
