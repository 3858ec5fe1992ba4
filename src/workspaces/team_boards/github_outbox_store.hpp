#pragma once
// The team board's GitHub writes that wait for a later refresh: one entry
// per project item, "move:" + the item id, holding the column to push. Each
// operation takes the database lock itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::workspaces {

inline constexpr std::string_view github_outbox_move_kind = "move-item";

struct GitHubOutboxEntry {
  std::string id;
  std::string team_id;
  std::string kind;
  nlohmann::json payload;
  std::int64_t attempts = 0;
  std::string updated_at;
};

std::string github_outbox_move_id(std::string_view item_id);

// Writes the item's waiting move, or replaces the column of the one already
// waiting: its attempts restart at 0 and its error is cleared, while its
// team and creation time stay those of the first write.
storage::StorageResult<void> write_github_outbox_move(storage::DatabaseHandle& database, std::string_view team_id,
                                                      std::string_view item_id, TeamBoardColumn column);

// One row of `id, team_id, kind, payload_json, attempts, updated_at`; a
// payload that is not JSON is DataInvalid.
storage::StorageResult<GitHubOutboxEntry> read_github_outbox_row(const storage::Statement& row);

// Every team's entries, oldest first. A row that does not decode is left
// out (and left in the table): one broken row must not hold back every
// other entry. Only a failure of the reading itself fails the whole list.
storage::StorageResult<std::vector<GitHubOutboxEntry>> read_github_outbox(storage::DatabaseHandle& database);

// One more failed retry, with its sentence cut to 4,000 characters.
storage::StorageResult<void> record_github_outbox_failure(storage::DatabaseHandle& database, std::string_view id,
                                                          std::string_view sentence);

// Deleting an id that is not stored succeeds.
storage::StorageResult<void> delete_github_outbox_entry(storage::DatabaseHandle& database, std::string_view id);

}  // namespace brindlemoor::workspaces
