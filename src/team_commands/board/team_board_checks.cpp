#include "team_commands/board/team_board_checks.hpp"

#include <algorithm>

#include "agent_worktrees/agent_command_checks.hpp"
#include "files/search/search_scoring.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "teams/team_store.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;

namespace {

constexpr std::size_t max_board_argument_bytes = 200;
constexpr std::size_t max_board_identifier_bytes = 256;

}  // namespace

ipc::CommandError map_board_storage_error(const storage::StorageError& error) {
  return runs::agent_storage_error_to_command_error(error);
}

bool has_github_sync(const teams::TeamSummary& team) { return team.github && team.github->enabled; }

std::expected<teams::TeamSummary, ipc::CommandError> load_board_team(const core::ApplicationState& state,
                                                                     std::string_view team_id) {
  if (!support::parse_uuid(team_id)) return Refused(errors::agent_request_invalid());
  auto db = storage::lock_database(*state.database);
  if (!db) return Refused(map_board_storage_error(db.error()));
  auto team = teams::load_team(db->connection(), team_id);
  // A team without a workspace is not on any board.
  if (!team && team.error().kind == storage::StorageErrorKind::InvalidInput) {
    return Refused(errors::agent_record_not_found());
  }
  if (!team) return Refused(map_board_storage_error(team.error()));
  if (!*team || (*team)->workspace_id.empty()) return Refused(errors::agent_record_not_found());
  return std::move(**team);
}

bool validate_board_text_argument(std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  return !trimmed.empty() && trimmed.size() <= max_board_argument_bytes &&
         trimmed.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool is_board_identifier(std::string_view text) {
  return !text.empty() && text.size() <= max_board_identifier_bytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<std::size_t> validate_board_identifier(const workspaces::TeamBoardSnapshot& board,
                                                     std::string_view team_id, std::string_view item_id) {
  if (!is_board_identifier(team_id) || !is_board_identifier(item_id)) return std::nullopt;
  if (board.team_id != team_id || board.items.size() > max_board_items) return std::nullopt;
  const auto found = std::ranges::find(board.items, item_id, &workspaces::TeamBoardItem::id);
  if (found == board.items.end()) return std::nullopt;
  return static_cast<std::size_t>(found - board.items.begin());
}

std::strong_ordering compare_team_board_items(const workspaces::TeamBoardItem& a, const workspaces::TeamBoardItem& b) {
  if (a.issue_number.has_value() != b.issue_number.has_value()) {
    return a.issue_number ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.issue_number && *a.issue_number != *b.issue_number) return *b.issue_number <=> *a.issue_number;
  if (const auto titles = files::lower_case_text(a.title) <=> files::lower_case_text(b.title); titles != 0) {
    return titles;
  }
  return a.id <=> b.id;
}

}  // namespace brindlemoor::team_commands
