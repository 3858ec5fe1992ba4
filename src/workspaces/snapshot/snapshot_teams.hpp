#pragma once
// Team boards as the desktop snapshot lists them, read from their tables.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

enum class TeamBoardColumn : std::uint8_t { backlog, ready, in_progress, review, done };
enum class TeamBoardItemSource : std::uint8_t { github, brindlemoor };

std::span<const std::string_view> enum_names(support::Tag<TeamBoardColumn>);
std::span<const std::string_view> enum_names(support::Tag<TeamBoardItemSource>);

struct TeamBoardItem {
  std::optional<std::string> assignee;
  std::string body;
  TeamBoardColumn column = TeamBoardColumn::backlog;
  std::optional<std::string> github_updated_at;
  std::string id;
  std::optional<std::int64_t> issue_number;
  std::vector<std::string> labels;
  bool pending_sync = false;
  std::optional<std::string> repository;
  std::optional<std::string> run_id;
  TeamBoardItemSource source = TeamBoardItemSource::github;
  std::string team_id;
  std::string title;
  std::optional<std::string> url;
};
const support::RecordReader<TeamBoardItem>& record_reader(support::Tag<TeamBoardItem>);

struct TeamBoardSnapshot {
  std::optional<std::string> error{};  // the last sync failure
  std::vector<TeamBoardItem> items;
  std::optional<std::string> last_synced_at{};
  bool syncing = false;
  std::string team_id{};
};
const support::RecordReader<TeamBoardSnapshot>& record_reader(support::Tag<TeamBoardSnapshot>);

// The board's words: a column or a source is stored and sent as its text,
// and reading accepts exactly these texts, letter case included.
std::string_view team_board_column_text(TeamBoardColumn column);
std::optional<TeamBoardColumn> parse_team_board_column(std::string_view text);
std::string_view team_board_item_source_text(TeamBoardItemSource source);
std::optional<TeamBoardItemSource> parse_team_board_item_source(std::string_view text);

// All under the caller's lock.

// The team's items, numbered issues first (highest number first), then by
// title without regard to ASCII letter case, and its sync state (none yet:
// never synced, not syncing, no error). A row whose column, source or labels
// do not decode fails the whole load as data invalid.
storage::StorageResult<TeamBoardSnapshot> load_team_board_items(storage::Connection& connection,
                                                                std::string_view team_id);

// Declared key order in a nlohmann::ordered_json; optional values are null.
template <class Json>
Json write_team_board(const TeamBoardSnapshot& board);

}  // namespace brindlemoor::workspaces
