#include "team_commands/board/team_board_refresh.hpp"

#include <algorithm>

#include "agent_worktrees/agent_command_checks.hpp"
#include "github/projects/team_board_github.hpp"
#include "github/projects/team_issue_texts.hpp"
#include "team_commands/board/team_board_checks.hpp"
#include "team_commands/board/team_board_outbox.hpp"
#include "teams/team_texts.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;
using workspaces::BoardErrorChange;
using workspaces::TeamBoardColumn;
using workspaces::TeamBoardItem;

namespace {

constexpr std::int64_t linked_runs_limit = 500;
constexpr std::size_t max_stored_title_bytes = 512;
constexpr std::size_t max_stored_body_bytes = 32'000;

// The sync did not finish; what the card pushes wrote stays.
struct SyncStopped {};

TeamBoardColumn implied_column(const teams::TeamRunSummary& run, const TeamBoardItem& item) {
  if (const auto work_item_id = github::parse_board_issue_marker(item.body)) {
    const auto found = std::ranges::find(run.work_items, *work_item_id, &teams::TeamWorkItemSummary::id);
    if (found != run.work_items.end()) return column_implied_by(found->status);
  }
  return column_implied_by(run.status);
}

// Moves each card linked to one of the team's runs to the run's column.
std::expected<void, SyncStopped> follow_linked_runs(const core::ApplicationState& state, const teams::TeamSummary& team,
                                                    const std::filesystem::path& folder,
                                                    const github::TeamBoardContext& context,
                                                    std::vector<TeamBoardItem>& items) {
  std::vector<teams::TeamRunSummary> recent;
  {
    auto db = storage::lock_database(*state.database);
    if (!db) return std::unexpected(SyncStopped{});
    auto loaded = workspaces::load_recent_team_runs(db->connection(), linked_runs_limit);
    if (!loaded) return std::unexpected(SyncStopped{});
    recent = std::move(*loaded);
  }
  for (auto& item : items) {
    if (!item.run_id) continue;
    const auto run = std::ranges::find_if(
        recent, [&](const teams::TeamRunSummary& r) { return r.id == *item.run_id && r.team_id == team.id; });
    if (run == recent.end()) continue;
    const TeamBoardColumn column = implied_column(*run, item);
    if (column == item.column) continue;
    if (github::github_project_set_item_status(folder, context, item.id, column)) {
      item.pending_sync = false;
    } else {
      if (!enqueue_github_outbox_entry(state, team.id, item.id, column)) return std::unexpected(SyncStopped{});
      item.pending_sync = true;
    }
    item.column = column;
  }
  return {};
}

// The sync's own steps, whose failures are never the answer; whether the
// board was replaced.
bool synchronise(const core::ApplicationState& state, const teams::TeamSummary& team,
                 const std::filesystem::path& folder, const github::TeamBoardContext& context,
                 const std::vector<TeamBoardItem>& previous) {
  auto& database = *state.database;
  if (!flush_team_github_outbox(database, team, folder, context)) return false;
  auto fetched = github::github_list_project_items(folder, context);
  if (!fetched) {
    const std::string sentence(github::github_sync_failure_sentence(fetched.error()));
    static_cast<void>(workspaces::team_board_sync_state(database, team.id, BoardErrorChange::set(sentence), false));
    return false;
  }
  auto items = build_team_board_items(*fetched, previous, team.id, context.repository);
  if (!follow_linked_runs(state, team, folder, context, items)) return false;
  return workspaces::replace_team_board_items(database, team.id, items).has_value();
}

}  // namespace

TeamBoardColumn column_implied_by(TeamWorkItemStatus status) {
  switch (status) {
    case TeamWorkItemStatus::Queued:
      return TeamBoardColumn::ready;
    case TeamWorkItemStatus::Completed:
      return TeamBoardColumn::review;
    case TeamWorkItemStatus::Running:
    case TeamWorkItemStatus::Failed:
    case TeamWorkItemStatus::Blocked:
    case TeamWorkItemStatus::Cancelled:
      break;
  }
  return TeamBoardColumn::in_progress;
}

TeamBoardColumn column_implied_by(TeamRunStatus status) {
  switch (status) {
    case TeamRunStatus::AwaitingReview:
    case TeamRunStatus::ReadyToApply:
    case TeamRunStatus::Completed:
      return TeamBoardColumn::review;
    default:
      break;
  }
  return TeamBoardColumn::in_progress;
}

std::vector<TeamBoardItem> build_team_board_items(const std::vector<github::FetchedProjectItem>& fetched,
                                                  const std::vector<TeamBoardItem>& previous,
                                                  const std::string& team_id, const std::string& default_repository) {
  std::vector<TeamBoardItem> items;
  items.reserve(fetched.size());
  for (const auto& f : fetched) {
    TeamBoardItem& item = items.emplace_back(f);
    if (!item.run_id) {
      const auto stored = std::ranges::find(previous, f.id, &TeamBoardItem::id);
      if (stored != previous.end()) item.run_id = stored->run_id;
    }
    if (!item.repository) item.repository = default_repository;
    item.pending_sync = false;
    item.team_id = team_id;
  }
  return items;
}

bool validate_team_board(const workspaces::TeamBoardSnapshot& board) {
  if (!is_board_identifier(board.team_id) || board.items.size() > max_board_items) return false;
  return std::ranges::all_of(board.items, [&](const TeamBoardItem& item) {
    return is_board_identifier(item.id) && item.team_id == board.team_id &&
           teams::validate_text_input(item.title, 1, max_stored_title_bytes) &&
           item.body.size() <= max_stored_body_bytes;
  });
}

std::expected<std::string, ipc::CommandError> refresh_team_board(const core::ApplicationState& state,
                                                                 const TeamIdRequest& request) {
  auto& database = *state.database;
  auto team = load_board_team(state, request.id);
  if (!team) return Refused(std::move(team.error()));
  auto board = workspaces::load_team_board_items(database, team->id);
  if (!board) return Refused(map_board_storage_error(board.error()));
  if (!has_github_sync(*team)) {
    if (!validate_team_board(*board)) return Refused(errors::agent_operation_failed());
    return runs::load_agent_snapshot_response(state, team->workspace_id);
  }
  auto workspace = runs::resolve_agent_workspace(database, team->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  auto context = github::build_team_board_context(*team);
  if (!context) return Refused(std::move(context.error()));
  if (auto started = workspaces::team_board_sync_state(database, team->id, BoardErrorChange::set(std::nullopt), true);
      !started) {
    return Refused(map_board_storage_error(started.error()));
  }
  // A replacement clears the flag itself; a sync that stopped on the way
  // clears it here.
  if (synchronise(state, *team, workspace->path, *context, board->items)) {
    return runs::load_agent_snapshot_response(state, team->workspace_id);
  }
  if (auto ended = workspaces::team_board_sync_state(database, team->id, BoardErrorChange::keep(), false); !ended) {
    return Refused(map_board_storage_error(ended.error()));
  }
  return runs::load_agent_snapshot_response(state, team->workspace_id);
}

}  // namespace brindlemoor::team_commands
