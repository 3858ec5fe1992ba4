#pragma once
// Writing a team's stored board: the whole set of its items at once, one
// item, and the state of its synchronisation with GitHub. Each operation on
// the handle takes the database lock itself; those on a connection run under
// the caller's lock or transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::workspaces {

// The board of one team under its own hold of the lock.
storage::StorageResult<TeamBoardSnapshot> load_team_board_items(storage::DatabaseHandle& database,
                                                                std::string_view team_id);

// The text of the read of a team's items (the one parameter), numbered
// issues first (highest number first), then by title without regard to ASCII
// letter case; its columns are teams::team_board_item_columns.
const std::string& team_board_items_sql();

// The text of the read of a team's sync state (the one parameter): its last
// sync time, its error and whether a sync is under way.
const std::string& team_board_sync_sql();

template <class OnRow>
storage::StorageResult<void> for_each_team_board_item_row(storage::Connection& connection, std::string_view team_id,
                                                          OnRow&& on_row) {
  return storage::for_each_row(connection, team_board_items_sql(), team_id, std::forward<OnRow>(on_row));
}

// Replaces every stored item of the team by `items`, each stored under
// `team_id` whatever its own team id, and marks the board synchronised now
// with its error cleared. One immediate transaction: on any failure (an id
// listed twice, an id another team's board holds) nothing changes.
storage::StorageResult<void> replace_team_board_items(storage::DatabaseHandle& database, std::string_view team_id,
                                                      const std::vector<TeamBoardItem>& items);

// What a sync state write does to the stored error: keeps it, or sets it to
// a sentence or to none.
struct BoardErrorChange {
  static BoardErrorChange keep() { return {}; }
  static BoardErrorChange set(std::optional<std::string> error) { return {false, std::move(error)}; }

  bool keep_stored = true;
  std::optional<std::string> error;
};

// Writes the team's error and syncing flag, creating its row when it has
// none; the time of the last synchronisation is never changed here.
storage::StorageResult<void> team_board_sync_state(storage::DatabaseHandle& database, std::string_view team_id,
                                                   const BoardErrorChange& error, bool syncing);

// What a column update does to the item's run link: keeps it, or sets it to
// a run or to none.
struct BoardRunChange {
  static BoardRunChange keep() { return {}; }
  static BoardRunChange set(std::optional<std::string> run_id) { return {false, std::move(run_id)}; }

  bool keep_stored = true;
  std::optional<std::string> run_id;
};

// Sets one item's column (none: keeps it), its pending flag and its run
// link, addressed by item id alone; whether a row changed. An id that is not
// stored is InvalidInput.
storage::StorageResult<bool> set_team_board_item_column(storage::DatabaseHandle& database, std::string_view item_id,
                                                        std::optional<TeamBoardColumn> column, bool pending_sync,
                                                        const BoardRunChange& run);

// One item gone from its board; how many rows went.
storage::StorageResult<std::int64_t> delete_team_board_item(storage::Connection& connection, std::string_view item_id);

// Every item that a run carried out keeps no link to it, as the run goes.
storage::StorageResult<std::int64_t> unlink_team_board_items_from_run(storage::Connection& connection,
                                                                      std::string_view run_id);

}  // namespace brindlemoor::workspaces
