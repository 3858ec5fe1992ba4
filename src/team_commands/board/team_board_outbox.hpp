#pragma once
// The moves of a team board that GitHub refused, waiting for the next
// refresh of the team, and that refresh's retry of each of them.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/application_state.hpp"
#include "github/projects/team_board_context.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "teams/team_records.hpp"

namespace brindlemoor::team_commands {

// Queues (or replaces) the item's waiting move; a store failure is already
// a board command error.
std::expected<void, ipc::CommandError> enqueue_github_outbox_entry(const core::ApplicationState& state,
                                                                   std::string_view team_id, std::string_view item_id,
                                                                   workspaces::TeamBoardColumn column);

// Pushes each waiting move of the team once, oldest first: a delivered move
// leaves the outbox and its card stops waiting; a refused one counts one
// more attempt. Entries of other teams or kinds, and payloads without an
// item id and an exact column text, are passed over. Only store failures
// stop the flush.
storage::StorageResult<void> flush_team_github_outbox(storage::DatabaseHandle& database, const teams::TeamSummary& team,
                                                      const std::filesystem::path& folder,
                                                      const github::TeamBoardContext& context);

}  // namespace brindlemoor::team_commands
