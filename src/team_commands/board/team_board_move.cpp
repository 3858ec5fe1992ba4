#include "team_commands/board/team_board_move.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "github/projects/team_board_context.hpp"
#include "github/projects/team_board_github.hpp"
#include "team_commands/board/team_board_checks.hpp"
#include "team_commands/board/team_board_outbox.hpp"
#include "workspaces/team_boards/github_outbox_store.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using workspaces::BoardErrorChange;

std::expected<bool, ipc::CommandError> move_team_board_item(const core::ApplicationState& state,
                                                            const teams::TeamSummary& team, std::string_view item_id,
                                                            workspaces::TeamBoardColumn column) {
  auto& database = *state.database;
  auto workspace = runs::resolve_agent_workspace(database, team.workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  auto context = github::build_team_board_context(team);
  if (!context) return Refused(std::move(context.error()));
  const auto pushed = github::github_project_set_item_status(workspace->path, *context, item_id, column);
  if (pushed) {
    if (auto deleted = workspaces::delete_github_outbox_entry(database, workspaces::github_outbox_move_id(item_id));
        !deleted) {
      return Refused(map_board_storage_error(deleted.error()));
    }
    if (auto set = workspaces::set_team_board_item_column(database, item_id, column, false,
                                                          workspaces::BoardRunChange::keep());
        !set) {
      return Refused(map_board_storage_error(set.error()));
    }
    if (auto synced = workspaces::team_board_sync_state(database, team.id, BoardErrorChange::set(std::nullopt), false);
        !synced) {
      return Refused(map_board_storage_error(synced.error()));
    }
    return true;
  }
  if (auto queued = enqueue_github_outbox_entry(state, team.id, item_id, column); !queued) {
    return Refused(std::move(queued.error()));
  }
  const std::string sentence(github::github_sync_failure_sentence(pushed.error()));
  if (auto synced = workspaces::team_board_sync_state(database, team.id, BoardErrorChange::set(sentence), false);
      !synced) {
    return Refused(map_board_storage_error(synced.error()));
  }
  return false;
}

std::expected<std::string, ipc::CommandError> move_team_board_item_command(const core::ApplicationState& state,
                                                                           const MoveTeamBoardItemRequest& request) {
  if (!validate_board_text_argument(request.item_id)) return Refused(errors::agent_request_invalid());
  auto team = load_board_team(state, request.team_id);
  if (!team) return Refused(std::move(team.error()));
  auto board = workspaces::load_team_board_items(*state.database, team->id);
  if (!board) return Refused(map_board_storage_error(board.error()));
  if (!validate_board_identifier(*board, team->id, request.item_id)) return Refused(errors::agent_invalid_state());
  // The card shows its new column at once, whatever GitHub answers later.
  if (auto set = workspaces::set_team_board_item_column(*state.database, request.item_id, request.column, true,
                                                        workspaces::BoardRunChange::keep());
      !set) {
    return Refused(map_board_storage_error(set.error()));
  }
  if (has_github_sync(*team)) {
    if (auto moved = move_team_board_item(state, *team, request.item_id, request.column); !moved) {
      return Refused(std::move(moved.error()));
    }
  }
  return runs::load_agent_snapshot_response(state, team->workspace_id);
}

}  // namespace brindlemoor::team_commands
