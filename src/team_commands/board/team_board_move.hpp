#pragma once
// Moving a card of a team board: the stored card changes at once and waits
// for GitHub; a team with GitHub sync pushes the column right away, and a
// push that fails waits in the outbox for the next refresh.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/board/team_board_requests.hpp"
#include "teams/team_records.hpp"

namespace brindlemoor::team_commands {

// Pushes the item's column to the team's project: true when it reached
// GitHub (the waiting move, if any, goes and the sync error is cleared),
// false when it was queued with the failure's sentence as the sync error.
std::expected<bool, ipc::CommandError> move_team_board_item(const core::ApplicationState& state,
                                                            const teams::TeamSummary& team, std::string_view item_id,
                                                            workspaces::TeamBoardColumn column);

// The desktop snapshot of the team's workspace as JSON text.
std::expected<std::string, ipc::CommandError> move_team_board_item_command(const core::ApplicationState& state,
                                                                           const MoveTeamBoardItemRequest& request);

}  // namespace brindlemoor::team_commands
