#pragma once
// Teams as the `teams` table keeps them: the scalar fields in columns and the
// members, policy and GitHub binding as one compact JSON object in
// `definition_json`. Every operation here works on the connection of a
// caller that already holds the database lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/engine/database.hpp"
#include "teams/team_records.hpp"

namespace brindlemoor::teams {

// {"github": …, "members": […], "policy": {…}} in that order; `github` is
// null for a team without a binding.
nlohmann::json serialize_team_definition(const TeamSummary& team);

// Whether the team passes the team rules; only the verdict is kept, so that
// a team is stored exactly as it was built.
bool validate_team_for_storage(const TeamSummary& team);

// None when no row has the id (compared byte for byte). A row without a
// workspace is InvalidInput; a definition that does not read is DataInvalid.
// A stored team is not checked against the team rules again.
storage::StorageResult<std::optional<TeamSummary>> load_team(storage::Connection& connection, std::string_view id);

// The teams in the order of `ids`; the first failure ends the call, and an id
// without a row is InvalidInput.
storage::StorageResult<std::vector<TeamSummary>> load_teams_by_ids(storage::Connection& connection,
                                                                   std::span<const std::string> ids);

// The ids of the teams that belong to a workspace, by name without regard to
// ASCII letter case and then by creation time.
storage::StorageResult<std::vector<std::string>> workspace_team_ids(storage::Connection& connection);

// The team's row with its definition text as stored: a new one, or every
// column but the creation time of an existing one. How many rows changed.
storage::StorageResult<std::int64_t> insert_team_row(storage::Connection& connection, const TeamSummary& team,
                                                     std::string_view definition_json);
storage::StorageResult<std::int64_t> rewrite_team_row(storage::Connection& connection, const TeamSummary& team,
                                                      std::string_view definition_json);
// The board items, sync state, GitHub writes and comment marks go with the
// team by their foreign keys.
storage::StorageResult<std::int64_t> delete_team_row(storage::Connection& connection, std::string_view id);

// One row of the team board, its texts as stored: turning the column name
// into a board column and the labels into a list is the board's work.
struct TeamBoardItemRow {
  std::string id;
  std::string team_id;
  std::optional<std::int64_t> issue_number;
  std::optional<std::string> repository;
  std::string title;
  std::string body;
  std::optional<std::string> url;
  std::string column_name;
  std::string labels_json;
  std::optional<std::string> assignee;
  std::string source;
  std::optional<std::string> run_id;
  bool pending_sync = false;
  std::optional<std::string> github_updated_at;
};

// The columns of a board SELECT, in this order, for read_team_board_item_row.
inline constexpr std::string_view team_board_item_columns =
    "id, team_id, issue_number, repository, title, body, url, column_name, labels_json, assignee, source, run_id, "
    "pending_sync, github_updated_at";

// A column of another storage type, or text that is not UTF-8, fails as a
// database error of the row.
storage::StorageResult<TeamBoardItemRow> read_team_board_item_row(const storage::Statement& row);

}  // namespace brindlemoor::teams
