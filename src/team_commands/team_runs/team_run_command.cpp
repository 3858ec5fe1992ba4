#include "team_commands/team_runs/team_run_command.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/random/uuid.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {

std::expected<teams::TeamRunSummary, ipc::CommandError> load_team_run_for_command(storage::DatabaseHandle& database,
                                                                                  std::string_view run_id) {
  if (!support::parse_uuid(run_id)) return std::unexpected(runs::errors::agent_request_invalid());
  auto loaded = teams::load_team_run_record(database, run_id);
  if (!loaded) return std::unexpected(runs::agent_storage_error_to_command_error(loaded.error()));
  if (!*loaded) return std::unexpected(runs::errors::agent_record_not_found());
  return std::move(**loaded);
}

std::expected<teams::TeamRunSummary, ipc::CommandError> update_team_run_for_command(storage::DatabaseHandle& database,
                                                                                    const std::string& run_id,
                                                                                    const teams::TeamRunUpdate& update) {
  auto updated = teams::update_team_run_record(database, run_id, update);
  if (!updated) return std::unexpected(runs::agent_storage_error_to_command_error(updated.error()));
  if (!*updated) return std::unexpected(runs::errors::agent_record_not_found());
  return std::move(**updated);
}

void record_team_event(storage::DatabaseHandle& database, std::string_view run_id, std::string_view workspace_id,
                       std::string_view type, std::string_view summary, std::vector<events::BlackboxField> pairs) {
  events::record_blackbox_event_fields(database, teams::team_run_event_correlation(run_id, workspace_id), type, "team",
                                       summary, std::move(pairs));
}

}  // namespace brindlemoor::team_commands
