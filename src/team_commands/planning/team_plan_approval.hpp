#pragma once
// Approving a team run's plan, the stored one or an edited one: it is
// checked against the run's frozen team, stored with the run `executing`,
// and the run's execution thread takes over while the command answers at
// once with the desktop snapshot. A paired phone approves through the same
// body.

#include <expected>
#include <optional>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

struct ApproveTeamPlanRequest {
  std::optional<teams::TeamPlan> plan;  // none: the stored plan is approved
  std::string run_id;
  bool operator==(const ApproveTeamPlanRequest&) const = default;
};
const support::RecordReader<ApproveTeamPlanRequest>& record_reader(support::Tag<ApproveTeamPlanRequest>);

// A run that is not planning or awaiting approval is INVALID_STATE; a plan
// that is missing or fails its checks INVALID_ARGUMENT, with nothing stored.
// When the execution thread cannot start (the run's planning thread is
// still alive, say) the command fails and the run ends `failed` with why.
std::expected<std::string, ipc::CommandError> approve_team_plan(const core::ApplicationState& state,
                                                                const ApproveTeamPlanRequest& request);

}  // namespace brindlemoor::team_commands
