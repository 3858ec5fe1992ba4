#pragma once
// What the four team board commands share: the team a request names, the
// checks of their arguments, the search for one item on a loaded board, and
// the board's order. Every failure is one of the agent commands' errors.

#include <compare>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/storage_error.hpp"
#include "teams/team_records.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_board_items = 2000;

// Busy: STORAGE_BUSY; refused input: INVALID_ARGUMENT; otherwise STORAGE_FAILED.
ipc::CommandError map_board_storage_error(const storage::StorageError& error);

// Whether the team is bound to a GitHub Project and the binding is enabled.
bool has_github_sync(const teams::TeamSummary& team);

// The workspace-bound team whose stored id is `team_id` byte for byte. Any
// standard UUID form passes the check (INVALID_ARGUMENT otherwise), but only
// the stored form finds the team (NOT_FOUND otherwise).
std::expected<teams::TeamSummary, ipc::CommandError> load_board_team(const core::ApplicationState& state,
                                                                     std::string_view team_id);

// Trimmed of Unicode white space: 1 to 200 bytes, no NUL, CR or LF.
bool validate_board_text_argument(std::string_view text);

// 1 to 256 bytes of ASCII letters, digits, "-", "." and "_".
bool is_board_identifier(std::string_view text);

// The position of `item_id` on the board, after the checks of both ids, of
// the board's team and of its size; none on any refusal.
std::optional<std::size_t> validate_board_identifier(const workspaces::TeamBoardSnapshot& board,
                                                     std::string_view team_id, std::string_view item_id);

// Numbered items first, higher numbers first; then by fully lower-cased
// title, byte for byte; then by id.
std::strong_ordering compare_team_board_items(const workspaces::TeamBoardItem& a, const workspaces::TeamBoardItem& b);

}  // namespace brindlemoor::team_commands
