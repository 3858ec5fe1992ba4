#include "workspaces/snapshot/snapshot_teams.hpp"

#include <algorithm>
#include <array>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_text.hpp"
#include "teams/team_store.hpp"
#include "workspaces/records/stored_order.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using storage::StorageError;
using storage::StorageResult;

namespace {

constexpr std::array<std::string_view, 5> board_column_words{"backlog", "ready", "in-progress", "review", "done"};
constexpr std::array<std::string_view, 2> board_source_words{"github", "brindlemoor"};

template <class T>
StorageResult<void> read_into(StorageResult<T> column, T& out) {
  if (!column) return std::unexpected(std::move(column.error()));
  out = std::move(*column);
  return {};
}

StorageResult<void> first_failure(std::initializer_list<StorageResult<void>> reads) {
  for (const auto& read : reads) {
    if (!read) return read;
  }
  return {};
}

template <class E, std::size_t N>
std::optional<E> board_word(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E>
StorageResult<E> stored_word(const std::optional<E>& word, const std::string& text) {
  if (!word) return std::unexpected(StorageError::data_invalid("unlisted word: " + text));
  return *word;
}

// Runs `sql` with the id and decodes its one row, if any.
template <class Decode>
auto select_one(storage::Connection& connection, std::string_view sql, std::string_view id, Decode decode)
    -> StorageResult<std::optional<typename std::invoke_result_t<Decode, const storage::Statement&>::value_type>> {
  auto row = connection.prepare(sql);
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(id); !bound) return std::unexpected(std::move(bound.error()));
  auto more = row->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::nullopt;
  auto decoded = decode(*row);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::move(*decoded);
}

StorageResult<TeamBoardItem> decode_board_item_row(const storage::Statement& row) {
  auto stored = teams::read_team_board_item_row(row);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto column = stored_word(parse_team_board_column(stored->column_name), stored->column_name);
  if (!column) return std::unexpected(std::move(column.error()));
  auto source = stored_word(parse_team_board_item_source(stored->source), stored->source);
  if (!source) return std::unexpected(std::move(source.error()));
  auto labels = parse_string_list_json(stored->labels_json);
  if (!labels) return std::unexpected(StorageError::data_invalid("board item labels are not a list of texts"));
  return TeamBoardItem{.assignee = std::move(stored->assignee),
                       .body = std::move(stored->body),
                       .column = *column,
                       .github_updated_at = std::move(stored->github_updated_at),
                       .id = std::move(stored->id),
                       .issue_number = stored->issue_number,
                       .labels = std::move(*labels),
                       .pending_sync = stored->pending_sync,
                       .repository = std::move(stored->repository),
                       .run_id = std::move(stored->run_id),
                       .source = *source,
                       .team_id = std::move(stored->team_id),
                       .title = std::move(stored->title),
                       .url = std::move(stored->url)};
}

}  // namespace

std::string_view team_board_column_text(TeamBoardColumn column) {
  return board_column_words[static_cast<std::size_t>(column)];
}

std::optional<TeamBoardColumn> parse_team_board_column(std::string_view text) {
  return board_word<TeamBoardColumn>(text, board_column_words);
}

std::string_view team_board_item_source_text(TeamBoardItemSource source) {
  return board_source_words[static_cast<std::size_t>(source)];
}

std::optional<TeamBoardItemSource> parse_team_board_item_source(std::string_view text) {
  return board_word<TeamBoardItemSource>(text, board_source_words);
}

StorageResult<TeamBoardSnapshot> load_team_board_items(storage::Connection& connection, std::string_view team_id) {
  TeamBoardSnapshot board;
  board.team_id = std::string(team_id);
  auto items =
      for_each_team_board_item_row(connection, team_id, [&](const storage::Statement& row) -> StorageResult<void> {
        auto item = decode_board_item_row(row);
        if (!item) return std::unexpected(std::move(item.error()));
        board.items.push_back(std::move(*item));
        return {};
      });
  if (!items) return std::unexpected(std::move(items.error()));
  auto sync = connection.prepare(team_board_sync_sql());
  if (!sync) return std::unexpected(std::move(sync.error()));
  if (auto bound = sync->bind_all(team_id); !bound) return std::unexpected(std::move(bound.error()));
  auto more = sync->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) {
    std::int64_t syncing = 0;
    if (auto read = first_failure({read_into(sync->optional_text(0), board.last_synced_at),
                                   read_into(sync->optional_text(1), board.error), read_into(sync->int64(2), syncing)});
        !read) {
      return std::unexpected(read.error());
    }
    board.syncing = syncing != 0;
  }
  return board;
}

std::span<const std::string_view> enum_names(support::Tag<TeamBoardColumn>) { return board_column_words; }
std::span<const std::string_view> enum_names(support::Tag<TeamBoardItemSource>) { return board_source_words; }

const support::RecordReader<TeamBoardItem>& record_reader(support::Tag<TeamBoardItem>) {
  using R = TeamBoardItem;
  using support::field;
  static const support::RecordReader<R> reader(
      "TeamBoardItem", support::UnknownKeys::ignore,
      {field("assignee", &R::assignee), field("body", &R::body), field("column", &R::column),
       field("githubUpdatedAt", &R::github_updated_at), field("id", &R::id), field("issueNumber", &R::issue_number),
       field("labels", &R::labels), field("pendingSync", &R::pending_sync), field("repository", &R::repository),
       field("runId", &R::run_id), field("source", &R::source), field("teamId", &R::team_id),
       field("title", &R::title), field("url", &R::url)});
  return reader;
}

const support::RecordReader<TeamBoardSnapshot>& record_reader(support::Tag<TeamBoardSnapshot>) {
  using R = TeamBoardSnapshot;
  using support::field;
  static const support::RecordReader<R> reader(
      "TeamBoardSnapshot", support::UnknownKeys::ignore,
      {field("error", &R::error), field("items", &R::items), field("lastSyncedAt", &R::last_synced_at),
       field("syncing", &R::syncing), field("teamId", &R::team_id)});
  return reader;
}

template <class Json>
Json write_team_board(const TeamBoardSnapshot& board) {
  return support::write_record<Json>(board);
}

template json write_team_board<json>(const TeamBoardSnapshot&);
template nlohmann::ordered_json write_team_board<nlohmann::ordered_json>(const TeamBoardSnapshot&);

}  // namespace brindlemoor::workspaces
