#pragma once
// What the team board's GitHub steps need of a team's project binding: the
// project, its Status field, and for each of the five board columns the
// Status option that stands for it, by id and by name.

#include "ipc/command_error.hpp"
#include "teams/team_records.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <string>

namespace brindlemoor::github {

using workspaces::TeamBoardColumn;

struct TeamBoardContext {
  std::string project_id;
  std::string project_owner;
  std::string repository;  // the binding's, as stored
  std::string status_field_id;
  std::int64_t project_number = 0;
  std::map<TeamBoardColumn, std::string> status_option_ids;
  std::map<TeamBoardColumn, std::string> status_option_names;
  // Option name to column, in ascending name order; where two columns share
  // a name, the earlier column keeps it.
  std::map<std::string, TeamBoardColumn> columns_by_option_name;
};

// One stored column map (`statusMapping` or `statusNames`) as a map of all
// five columns: every key exactly one of the column texts, every value 1 to
// 200 bytes without NUL. Anything else is the agent commands' INVALID_STATE.
std::expected<std::map<TeamBoardColumn, std::string>, ipc::CommandError> read_board_column_map(
    const std::map<std::string, std::string>& stored);

// The context of a team whose binding is present and enabled, with both of
// its column maps read; otherwise, or on the first map that does not read,
// INVALID_STATE.
std::expected<TeamBoardContext, ipc::CommandError> build_team_board_context(const teams::TeamSummary& team);

}  // namespace brindlemoor::github
