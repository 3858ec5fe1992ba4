#include "team_commands/board/team_board_outbox.hpp"

#include <optional>

#include "github/projects/team_board_github.hpp"
#include "team_commands/board/team_board_checks.hpp"
#include "workspaces/team_boards/github_outbox_store.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {

namespace {

struct WaitingMove {
  std::string item_id;
  workspaces::TeamBoardColumn column;
};

std::optional<WaitingMove> waiting_move(const nlohmann::json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto item = payload.find("itemId");
  const auto column = payload.find("column");
  if (item == payload.end() || !item->is_string() || column == payload.end() || !column->is_string()) {
    return std::nullopt;
  }
  const auto parsed = workspaces::parse_team_board_column(column->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return WaitingMove{item->get<std::string>(), *parsed};
}

}  // namespace

std::expected<void, ipc::CommandError> enqueue_github_outbox_entry(const core::ApplicationState& state,
                                                                   std::string_view team_id, std::string_view item_id,
                                                                   workspaces::TeamBoardColumn column) {
  auto written = workspaces::write_github_outbox_move(*state.database, team_id, item_id, column);
  if (!written) return std::unexpected(map_board_storage_error(written.error()));
  return {};
}

storage::StorageResult<void> flush_team_github_outbox(storage::DatabaseHandle& database, const teams::TeamSummary& team,
                                                      const std::filesystem::path& folder,
                                                      const github::TeamBoardContext& context) {
  auto entries = workspaces::read_github_outbox(database);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const auto& entry : *entries) {
    if (entry.team_id != team.id || entry.kind != workspaces::github_outbox_move_kind) continue;
    const auto move = waiting_move(entry.payload);
    if (!move) continue;
    const auto pushed = github::github_project_set_item_status(folder, context, move->item_id, move->column);
    if (!pushed) {
      auto recorded = workspaces::record_github_outbox_failure(database, entry.id,
                                                               github::github_sync_failure_sentence(pushed.error()));
      if (!recorded) return recorded;
      continue;
    }
    if (auto deleted = workspaces::delete_github_outbox_entry(database, entry.id); !deleted) return deleted;
    // The card may be gone meanwhile; the move was delivered all the same.
    static_cast<void>(workspaces::set_team_board_item_column(database, move->item_id, move->column, false,
                                                             workspaces::BoardRunChange::keep()));
  }
  return {};
}

}  // namespace brindlemoor::team_commands
