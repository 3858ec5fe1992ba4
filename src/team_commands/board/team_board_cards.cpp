#include "team_commands/board/team_board_cards.hpp"

#include <algorithm>

#include "agent_worktrees/agent_command_checks.hpp"
#include "github/projects/project_items.hpp"
#include "github/projects/team_board_context.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/board/team_board_checks.hpp"
#include "team_commands/board/team_board_move.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "teams/stored_team_runs.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;
using workspaces::TeamBoardColumn;
using workspaces::TeamBoardItem;

namespace {

constexpr std::int64_t active_runs_limit = 500;

bool is_active(TeamRunStatus status) {
  return status != TeamRunStatus::Completed && status != TeamRunStatus::Failed && status != TeamRunStatus::Cancelled;
}

std::expected<bool, ipc::CommandError> team_has_active_run(const core::ApplicationState& state,
                                                           const std::string& team_id) {
  auto db = storage::lock_database(*state.database);
  if (!db) return Refused(map_board_storage_error(db.error()));
  auto recent = workspaces::load_recent_team_runs(db->connection(), active_runs_limit);
  if (!recent) return Refused(map_board_storage_error(recent.error()));
  return std::ranges::any_of(
      *recent, [&](const teams::TeamRunSummary& run) { return run.team_id == team_id && is_active(run.status); });
}

std::expected<void, ipc::CommandError> delete_from_project(const core::ApplicationState& state,
                                                           const teams::TeamSummary& team, std::string_view item_id) {
  auto workspace = runs::resolve_agent_workspace(*state.database, team.workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  auto context = github::build_team_board_context(team);
  if (!context) return Refused(std::move(context.error()));
  if (!github::github_delete_project_item(workspace->path, *context, item_id)) {
    return Refused(errors::agent_operation_failed());
  }
  return {};
}

}  // namespace

std::expected<std::string, ipc::CommandError> start_team_board_item(const core::ApplicationState& state,
                                                                    const TeamBoardItemRequest& request) {
  auto& database = *state.database;
  if (!validate_board_text_argument(request.item_id)) return Refused(errors::agent_request_invalid());
  auto team = load_board_team(state, request.team_id);
  if (!team) return Refused(std::move(team.error()));
  auto board = workspaces::load_team_board_items(database, team->id);
  if (!board) return Refused(map_board_storage_error(board.error()));
  const auto item = std::ranges::find(board->items, request.item_id, &TeamBoardItem::id);
  if (item == board->items.end()) return Refused(errors::agent_record_not_found());
  if (item->column != TeamBoardColumn::ready || item->run_id ||
      item->source != workspaces::TeamBoardItemSource::github) {
    return Refused(errors::agent_invalid_state());
  }
  auto active = team_has_active_run(state, team->id);
  if (!active) return Refused(std::move(active.error()));
  if (*active) return Refused(errors::agent_invalid_state());
  if (!validate_board_identifier(*board, team->id, request.item_id)) return Refused(errors::agent_invalid_state());

  const std::string prompt(support::trim_white_space(item->title + "\n\n" + item->body));
  auto run = teams::insert_team_run(database, prompt, *team, team->workspace_id);
  if (!run) return Refused(map_board_storage_error(run.error()));
  if (auto linked = workspaces::set_team_board_item_column(database, request.item_id, TeamBoardColumn::in_progress,
                                                           true, workspaces::BoardRunChange::set(run->id));
      !linked) {
    return Refused(map_board_storage_error(linked.error()));
  }
  if (has_github_sync(*team)) {
    if (auto moved = move_team_board_item(state, *team, request.item_id, TeamBoardColumn::in_progress); !moved) {
      return Refused(std::move(moved.error()));
    }
  }
  auto workspace = runs::resolve_agent_workspace(database, team->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  if (start_team_run_planning_thread(state, run->id, *workspace, std::nullopt) != TeamThreadStart::Started) {
    return Refused(errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, team->workspace_id);
}

std::expected<std::string, ipc::CommandError> dismiss_team_board_item(const core::ApplicationState& state,
                                                                      const TeamBoardItemRequest& request) {
  if (!validate_board_text_argument(request.item_id)) return Refused(errors::agent_request_invalid());
  auto team = load_board_team(state, request.team_id);
  if (!team) return Refused(std::move(team.error()));
  auto board = workspaces::load_team_board_items(*state.database, team->id);
  if (!board) return Refused(map_board_storage_error(board.error()));
  const auto position = validate_board_identifier(*board, team->id, request.item_id);
  if (!position || board->items[*position].column != TeamBoardColumn::done) {
    return Refused(errors::agent_invalid_state());
  }
  if (has_github_sync(*team)) {
    if (auto deleted = delete_from_project(state, *team, request.item_id); !deleted) {
      return Refused(std::move(deleted.error()));
    }
  }
  {
    auto db = storage::lock_database(*state.database);
    if (!db) return Refused(map_board_storage_error(db.error()));
    auto deleted = workspaces::delete_team_board_item(db->connection(), request.item_id);
    if (!deleted) return Refused(map_board_storage_error(deleted.error()));
    if (*deleted == 0) return Refused(errors::agent_record_not_found());
  }
  return runs::load_agent_snapshot_response(state, team->workspace_id);
}

}  // namespace brindlemoor::team_commands
