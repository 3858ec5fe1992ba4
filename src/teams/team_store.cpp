#include "teams/team_store.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "storage/tables/team_definition.hpp"
#include "support/json/json_text_maps.hpp"
#include "support/text/utf8.hpp"
#include "teams/team_validation.hpp"

namespace brindlemoor::teams {

using nlohmann::json;
using storage::StorageError;
using storage::StorageResult;

namespace {

// The GitHub binding's two maps keep the last of a repeated key; every
// record around them refuses one.
constexpr std::string_view github_maps[] = {"statusMapping", "statusNames"};

StorageResult<std::string> utf8_text(const storage::Statement& row, int column) {
  auto text = row.text(column);
  if (text && !support::is_valid_utf8(*text)) {
    return std::unexpected(StorageError::sqlite(0, fmt::format("column {} is not UTF-8", column)));
  }
  return text;
}

StorageResult<std::optional<std::string>> optional_utf8_text(const storage::Statement& row, int column) {
  if (row.is_null(column)) return std::optional<std::string>();
  return utf8_text(row, column);
}

template <class T>
bool take_column(StorageResult<T> column, T& out, std::optional<StorageError>& failure) {
  if (!column) {
    failure = std::move(column.error());
    return false;
  }
  out = std::move(*column);
  return true;
}

template <class R>
StorageResult<R> read_part(const json& value, std::string_view what) {
  auto record = record_reader(support::Tag<R>{}).read(value);
  if (!record) return std::unexpected(StorageError::data_invalid(fmt::format("{}: {}", what, record.error().text)));
  return std::move(*record);
}

// The members, policy and binding of a stored definition. A missing member
// list is an empty one; a missing policy fails, as every policy field is
// required; a definition that is not an object has none of the three.
StorageResult<void> read_definition(std::string_view text, TeamSummary& team) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse, github_maps);
  if (!document) return std::unexpected(StorageError::data_invalid("team definition: " + document.error().text()));
  const json& definition = document->value;
  const auto part = [&](std::string_view key) -> const json* {
    if (!definition.is_object()) return nullptr;
    const auto found = definition.find(key);
    return found == definition.end() ? nullptr : &*found;
  };
  if (const json* github = part("github"); github && !github->is_null()) {
    auto connection = read_part<TeamGitHubConnection>(*github, "team GitHub binding");
    if (!connection) return std::unexpected(std::move(connection.error()));
    team.github = std::move(*connection);
  }
  if (const json* members = part("members")) {
    if (!members->is_array()) return std::unexpected(StorageError::data_invalid("team members are not a list"));
    for (const auto& element : *members) {
      auto member = read_part<TeamMember>(element, "team member");
      if (!member) return std::unexpected(std::move(member.error()));
      team.members.push_back(std::move(*member));
    }
  }
  const json* policy = part("policy");
  auto read_policy = read_part<TeamPolicy>(policy ? *policy : json::object(), "team policy");
  if (!read_policy) return std::unexpected(std::move(read_policy.error()));
  team.policy = *read_policy;
  return {};
}

}  // namespace

json serialize_team_definition(const TeamSummary& team) {
  return storage::serialize_team_definition(
      team.github ? json(serialize_team_github_settings(*team.github)) : json(nullptr),
      json(serialize_team_members(team.members)), json(serialize_team_policy(team.policy)));
}

bool validate_team_for_storage(const TeamSummary& team) { return validate_team_definition(team).has_value(); }

StorageResult<std::optional<TeamSummary>> load_team(storage::Connection& connection, std::string_view id) {
  TeamSummary team;
  std::string definition;
  std::optional<std::string> workspace_id;
  {
    auto row = connection.prepare(
        "SELECT created_at, description, id, name, definition_json, updated_at, workspace_id FROM teams WHERE id = ?");
    if (!row) return std::unexpected(std::move(row.error()));
    if (auto bound = row->bind_all(id); !bound) return std::unexpected(std::move(bound.error()));
    auto more = row->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::nullopt;
    std::optional<StorageError> failure;
    if (!(take_column(utf8_text(*row, 0), team.created_at, failure) &&
          take_column(utf8_text(*row, 1), team.description, failure) && take_column(utf8_text(*row, 2), team.id, failure) &&
          take_column(utf8_text(*row, 3), team.name, failure) && take_column(utf8_text(*row, 4), definition, failure) &&
          take_column(utf8_text(*row, 5), team.updated_at, failure) &&
          take_column(optional_utf8_text(*row, 6), workspace_id, failure))) {
      return std::unexpected(std::move(*failure));
    }
  }
  // A team left without a workspace by older data is not a usable team.
  if (!workspace_id) return std::unexpected(StorageError::invalid_input());
  team.workspace_id = std::move(*workspace_id);
  if (auto read = read_definition(definition, team); !read) return std::unexpected(std::move(read.error()));
  return team;
}

StorageResult<std::vector<TeamSummary>> load_teams_by_ids(storage::Connection& connection,
                                                          std::span<const std::string> ids) {
  std::vector<TeamSummary> teams;
  teams.reserve(ids.size());
  for (const auto& id : ids) {
    auto team = load_team(connection, id);
    if (!team) return std::unexpected(std::move(team.error()));
    if (!*team) return std::unexpected(StorageError::invalid_input());
    teams.push_back(std::move(**team));
  }
  return teams;
}

StorageResult<std::vector<std::string>> workspace_team_ids(storage::Connection& connection) {
  auto rows = connection.prepare(
      "SELECT id FROM teams WHERE workspace_id IS NOT NULL ORDER BY name COLLATE NOCASE, created_at");
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->texts();
}

StorageResult<TeamBoardItemRow> read_team_board_item_row(const storage::Statement& row) {
  TeamBoardItemRow item;
  std::int64_t pending_sync = 0;
  std::optional<StorageError> failure;
  if (!(take_column(utf8_text(row, 0), item.id, failure) && take_column(utf8_text(row, 1), item.team_id, failure) &&
        take_column(row.optional_int64(2), item.issue_number, failure) &&
        take_column(optional_utf8_text(row, 3), item.repository, failure) &&
        take_column(utf8_text(row, 4), item.title, failure) && take_column(utf8_text(row, 5), item.body, failure) &&
        take_column(optional_utf8_text(row, 6), item.url, failure) &&
        take_column(utf8_text(row, 7), item.column_name, failure) &&
        take_column(utf8_text(row, 8), item.labels_json, failure) &&
        take_column(optional_utf8_text(row, 9), item.assignee, failure) &&
        take_column(utf8_text(row, 10), item.source, failure) &&
        take_column(optional_utf8_text(row, 11), item.run_id, failure) &&
        take_column(row.int64(12), pending_sync, failure) &&
        take_column(optional_utf8_text(row, 13), item.github_updated_at, failure))) {
    return std::unexpected(std::move(*failure));
  }
  item.pending_sync = pending_sync != 0;
  return item;
}

StorageResult<std::int64_t> insert_team_row(storage::Connection& connection, const TeamSummary& team,
                                            std::string_view definition_json) {
  return connection.execute(
      "INSERT INTO teams (id, workspace_id, name, description, definition_json, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      team.id, team.workspace_id, team.name, team.description, definition_json, team.created_at, team.updated_at);
}

StorageResult<std::int64_t> rewrite_team_row(storage::Connection& connection, const TeamSummary& team,
                                             std::string_view definition_json) {
  return connection.execute(
      "UPDATE teams SET workspace_id = ?, name = ?, description = ?, definition_json = ?, updated_at = ? WHERE id = ?",
      team.workspace_id, team.name, team.description, definition_json, team.updated_at, team.id);
}

StorageResult<std::int64_t> delete_team_row(storage::Connection& connection, std::string_view id) {
  return connection.execute("DELETE FROM teams WHERE id = ?", id);
}

}  // namespace brindlemoor::teams
