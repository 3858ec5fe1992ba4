#pragma once
// Acting on one card of a team board: a ready card mirrored from GitHub
// starts a team run and moves to "in-progress" linked to it; a done card is
// removed from the team's project (with GitHub sync) and then from the board.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/board/team_board_requests.hpp"

namespace brindlemoor::team_commands {

// The desktop snapshot of the team's workspace as JSON text. Every check
// comes before the run is stored; nothing is undone when a later step fails.
std::expected<std::string, ipc::CommandError> start_team_board_item(const core::ApplicationState& state,
                                                                    const TeamBoardItemRequest& request);

// The same answer. With GitHub sync the project item goes first, and any
// failure of that leaves the card in place.
std::expected<std::string, ipc::CommandError> dismiss_team_board_item(const core::ApplicationState& state,
                                                                      const TeamBoardItemRequest& request);

}  // namespace brindlemoor::team_commands
