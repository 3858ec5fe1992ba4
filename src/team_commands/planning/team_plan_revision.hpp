#pragma once
// Sending a team run's plan back with the user's feedback: the run returns
// to planning in one more revision round, within the team's limit, and its
// planning thread plans again from the stored plan and the feedback. A
// paired phone revises through the same body.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::team_commands {

struct ReviseTeamPlanRequest {
  std::string message;
  std::string run_id;
  bool operator==(const ReviseTeamPlanRequest&) const = default;
};
const support::RecordReader<ReviseTeamPlanRequest>& record_reader(support::Tag<ReviseTeamPlanRequest>);

// Only a planning or awaiting-approval run below its team's round limit is
// revised (INVALID_STATE otherwise). The raised round, the status and the
// event stay when the planning thread cannot start afterwards (the run's
// first planning is still alive, say): the command then fails with
// OPERATION_FAILED.
std::expected<std::string, ipc::CommandError> revise_team_plan(const core::ApplicationState& state,
                                                               const ReviseTeamPlanRequest& request);

}  // namespace brindlemoor::team_commands
