#pragma once
// Refreshing a team board. A team with GitHub sync sends its waiting moves,
// lists its project, moves each card linked to one of its runs to the column
// the run implies (pushing that column, or queueing it), and stores the
// result as its whole board. A team without sync only has its stored board
// checked. Either way the answer is the desktop snapshot.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/application_state.hpp"
#include "github/projects/project_items.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/definitions/team_requests.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::team_commands {

workspaces::TeamBoardColumn column_implied_by(teams::TeamWorkItemStatus status);
workspaces::TeamBoardColumn column_implied_by(teams::TeamRunStatus status);

// The listed items as the team's cards, in listing order; a card without a
// repository takes the binding's, one without a run id keeps the stored
// card's.
std::vector<workspaces::TeamBoardItem> build_team_board_items(const std::vector<github::FetchedProjectItem>& fetched,
                                                              const std::vector<workspaces::TeamBoardItem>& previous,
                                                              const std::string& team_id,
                                                              const std::string& default_repository);

// Whether a stored board may be shown: at most 2000 items, identifiers for
// the team and items, every item of the team, titles of 1 to 512 bytes of
// text and bodies of at most 32,000 bytes.
bool validate_team_board(const workspaces::TeamBoardSnapshot& board);

std::expected<std::string, ipc::CommandError> refresh_team_board(const core::ApplicationState& state,
                                                                 const TeamIdRequest& request);

}  // namespace brindlemoor::team_commands
