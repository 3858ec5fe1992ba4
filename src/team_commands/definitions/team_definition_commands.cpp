#include "team_commands/definitions/team_definition_commands.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "storage/tables/team_definition.hpp"
#include "storage/tables/team_run_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "teams/team_store.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using ipc::CommandError;
using runs::agent_storage_error_to_command_error;

namespace {

template <class Request>
teams::TeamSummary team_from_request(const Request& request) {
  teams::TeamSummary team;
  team.description = std::string(support::trim_white_space(request.description));
  team.github = request.github;
  team.members = request.members;
  team.name = std::string(support::trim_white_space(request.name));
  team.policy = request.policy;
  team.workspace_id = request.workspace_id;
  return team;
}

// The row's definition text, and a read of the row back: a team written but
// not readable again is answered as the storage failure it is.
std::expected<void, CommandError> check_stored(storage::Connection& connection, const std::string& id) {
  auto stored = teams::load_team(connection, id);
  if (!stored) return std::unexpected(agent_storage_error_to_command_error(stored.error()));
  if (!*stored) return std::unexpected(errors::agent_record_not_found());
  return {};
}

std::expected<std::string, CommandError> definition_text(const teams::TeamSummary& team) {
  auto text = storage::encode_json_for_storage(teams::serialize_team_definition(team));
  if (!text) return std::unexpected(agent_storage_error_to_command_error(text.error()));
  return std::move(*text);
}

std::expected<void, CommandError> insert_team(storage::DatabaseHandle& database, const teams::TeamSummary& team) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(agent_storage_error_to_command_error(db.error()));
  auto definition = definition_text(team);
  if (!definition) return std::unexpected(std::move(definition.error()));
  auto inserted = teams::insert_team_row(db->connection(), team, *definition);
  if (!inserted) return std::unexpected(agent_storage_error_to_command_error(inserted.error()));
  return check_stored(db->connection(), team.id);
}

std::expected<void, CommandError> rewrite_team(storage::DatabaseHandle& database, const teams::TeamSummary& team) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(agent_storage_error_to_command_error(db.error()));
  // The team may have gone since it was looked up outside the lock.
  if (auto present = check_stored(db->connection(), team.id); !present) return present;
  auto definition = definition_text(team);
  if (!definition) return std::unexpected(std::move(definition.error()));
  auto updated = teams::rewrite_team_row(db->connection(), team, *definition);
  if (!updated) return std::unexpected(agent_storage_error_to_command_error(updated.error()));
  return check_stored(db->connection(), team.id);
}

std::expected<void, CommandError> delete_team(storage::DatabaseHandle& database, const std::string& id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(agent_storage_error_to_command_error(db.error()));
  auto& connection = db->connection();
  auto count = storage::team_run_store::count_unfinished_of_team(connection, id);
  if (!count) return std::unexpected(agent_storage_error_to_command_error(count.error()));
  if (*count > 0) return std::unexpected(errors::agent_request_invalid());
  auto deleted = teams::delete_team_row(connection, id);
  if (!deleted) return std::unexpected(agent_storage_error_to_command_error(deleted.error()));
  if (*deleted == 0) return std::unexpected(errors::agent_record_not_found());
  return {};
}

}  // namespace

std::expected<std::string, CommandError> create_team(const core::ApplicationState& state,
                                                     const CreateTeamRequest& request) {
  auto workspace = runs::resolve_agent_workspace(*state.database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  teams::TeamSummary team = team_from_request(request);
  team.id = support::new_uuid_text();
  team.created_at = support::now_rfc3339();
  team.updated_at = team.created_at;
  if (!teams::validate_team_for_storage(team)) return std::unexpected(errors::agent_request_invalid());
  if (auto stored = insert_team(*state.database, team); !stored) return std::unexpected(std::move(stored.error()));
  return runs::load_agent_snapshot_response(state, std::nullopt);
}

std::expected<std::string, CommandError> update_team(const core::ApplicationState& state,
                                                     const UpdateTeamRequest& request) {
  if (!support::parse_uuid(request.id)) return std::unexpected(errors::agent_request_invalid());
  auto workspace = runs::resolve_agent_workspace(*state.database, request.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  auto listed = workspaces::load_workspace_teams(*state.database);
  if (!listed) return std::unexpected(agent_storage_error_to_command_error(listed.error()));
  const auto found =
      std::ranges::find_if(*listed, [&](const teams::TeamSummary& team) { return team.id == request.id; });
  if (found == listed->end()) return std::unexpected(errors::agent_record_not_found());

  teams::TeamSummary team = team_from_request(request);
  team.id = request.id;
  team.created_at = found->created_at;
  team.updated_at = support::now_rfc3339();
  if (!teams::validate_team_for_storage(team)) return std::unexpected(errors::agent_request_invalid());
  if (auto stored = rewrite_team(*state.database, team); !stored) return std::unexpected(std::move(stored.error()));
  return runs::load_agent_snapshot_response(state, std::nullopt);
}

std::expected<std::string, CommandError> remove_team(const core::ApplicationState& state,
                                                     const TeamIdRequest& request) {
  if (!support::parse_uuid(request.id)) return std::unexpected(errors::agent_request_invalid());
  if (auto removed = delete_team(*state.database, request.id); !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  return runs::load_agent_snapshot_response(state, std::nullopt);
}

}  // namespace brindlemoor::team_commands
