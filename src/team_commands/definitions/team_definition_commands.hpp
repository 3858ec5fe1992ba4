#pragma once
// The bodies of the commands that create, change and remove a team. Each
// answers the desktop snapshot with the agent catalogue, or the agent
// commands' error; a refused team is never told which rule it broke. The
// database lock is held only around a body's own statements, and no
// transaction is opened: a failure after a write leaves the write in place.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/definitions/team_requests.hpp"

namespace brindlemoor::team_commands {

std::expected<std::string, ipc::CommandError> create_team(const core::ApplicationState& state,
                                                          const CreateTeamRequest& request);

// The team must be one of the snapshot's listed teams; it may move to
// another visible workspace and keeps its creation time.
std::expected<std::string, ipc::CommandError> update_team(const core::ApplicationState& state,
                                                          const UpdateTeamRequest& request);

// Refused while any run of the team is unfinished; finished runs outlive it.
std::expected<std::string, ipc::CommandError> remove_team(const core::ApplicationState& state,
                                                          const TeamIdRequest& request);

}  // namespace brindlemoor::team_commands
