#pragma once
// What every team-run command shares: the request that names a run, the
// preamble that admits its id and loads the run, and the one way a team
// event is written to the black box.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "events/blackbox_recorder.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "support/json/single_id_request.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::team_commands {

using TeamRunIdRequest = support::SingleIdRequest<"TeamRunIdRequest", "runId", support::UnknownKeys::ignore>;

// The id must read as a UUID in one of its four text forms
// (INVALID_ARGUMENT); the run is then looked up by the id exactly as given,
// so another form of a stored id finds nothing (NOT_FOUND). Storage failures
// are the agent commands' errors.
std::expected<teams::TeamRunSummary, ipc::CommandError> load_team_run_for_command(storage::DatabaseHandle& database,
                                                                                  std::string_view run_id);

// Writes `update` to the run `run_id`: the reloaded run, or the storage
// failure as the agent commands' error, or NOT_FOUND when the run is gone.
std::expected<teams::TeamRunSummary, ipc::CommandError> update_team_run_for_command(storage::DatabaseHandle& database,
                                                                                    const std::string& run_id,
                                                                                    const teams::TeamRunUpdate& update);

// One event of source "team" in the run's context (its id as `teamRunId`,
// its workspace), with one to three pairs in the given order. A black box
// that refuses or fails it changes nothing for the caller.
void record_team_event(storage::DatabaseHandle& database, std::string_view run_id, std::string_view workspace_id,
                       std::string_view type, std::string_view summary, std::vector<events::BlackboxField> pairs);

}  // namespace brindlemoor::team_commands
