#pragma once
// Starting a team run: the team of the workspace is frozen into a new run in
// `planning`, and the run's planning thread takes over while the command
// answers at once with the desktop snapshot.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::team_commands {

struct StartTeamRunRequest {
  std::string prompt;
  std::string team_id;
  std::string workspace_id;
  bool operator==(const StartTeamRunRequest&) const = default;
};
const support::RecordReader<StartTeamRunRequest>& record_reader(support::Tag<StartTeamRunRequest>);

// Every check comes before anything is stored. When the planning thread
// cannot be started the run and its start event stay, in `planning`, and the
// command fails; the next start-up closes such a run.
std::expected<std::string, ipc::CommandError> start_team_run(const core::ApplicationState& state,
                                                             const StartTeamRunRequest& request);

}  // namespace brindlemoor::team_commands
