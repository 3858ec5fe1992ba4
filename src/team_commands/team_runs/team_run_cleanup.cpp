#include "team_commands/team_runs/team_run_cleanup.hpp"

#include <filesystem>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_worktree.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "platform/process/cancel_flag.hpp"
#include "runs/lifecycle/run_cleanup.hpp"
#include "runs/store/run_status.hpp"
#include "storage/tables/team_run_store.hpp"
#include "storage/tables/team_run_tasks.hpp"
#include "team_commands/execution/team_integration_worktree.hpp"
#include "team_commands/team_runs/team_run_cancel.hpp"
#include "teams/stored_team_runs.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
namespace fs = std::filesystem;
using Refused = std::unexpected<ipc::CommandError>;

namespace {

struct CleanupPlaces {
  fs::path repository;
  fs::path worktrees;
  // Nothing raises it: only the Git commands' own time limits bound a removal.
  platform::CancelFlag never_raised;
};

bool is_opencode(const runs::AgentRun& run) {
  return agents::agent_adapter_manifest_entry(run.agent).launch.run_preparation ==
         agents::RunPreparation::isolated_opencode;
}

// One agent run's folders, under the run's lock so that no resume starts
// the agent again in a worktree being removed.
std::expected<void, ipc::CommandError> clean_agent_run(const core::ApplicationState& state, const CleanupPlaces& places,
                                                       const runs::AgentRun& run) {
  terminals::stop_terminals(state, std::span(&run.id, 1));
  const auto run_lock = state.run_locks->lock(run.id);
  if (is_opencode(run) &&
      runs::remove_opencode_run_dir(*state.data_dir, run.id) != runs::OpenCodeRunDirRemoval::Removed) {
    return Refused(errors::agent_operation_failed());
  }
  if (run.worktree_path.empty() || run.cleaned_at) return {};
  if (!runs::remove_or_forget_run_worktree(places.repository, places.worktrees, run.worktree_path, run.branch_name,
                                           places.never_raised)) {
    return Refused(errors::agent_operation_failed());
  }
  // Only a finished run is stamped; an unfinished one is found gone next time.
  if (auto marked = runs::mark_agent_run_cleaned(*state.database, run.id); !marked) {
    return Refused(runs::agent_storage_error_to_command_error(marked.error()));
  }
  return {};
}

// Deletes the finished run's row and unlinks its board items, holding the
// database lock from the status check to the commit.
std::expected<void, ipc::CommandError> delete_finished_run(storage::DatabaseHandle& database, std::string_view run_id) {
  auto db = storage::lock_database(database);
  if (!db) return Refused(runs::agent_storage_error_to_command_error(db.error()));
  auto& connection = db->connection();
  auto run = teams::load_team_run_by_id(connection, run_id);
  if (!run) return Refused(runs::agent_storage_error_to_command_error(run.error()));
  if (!*run || !is_finished_team_run_status((*run)->status)) return Refused(errors::agent_request_invalid());
  const std::string id(run_id);
  auto deleted =
      storage::immediate_transaction(connection, [&](storage::Connection& c) -> storage::StorageResult<std::int64_t> {
        if (auto unlinked = workspaces::unlink_team_board_items_from_run(c, id); !unlinked) {
          return std::unexpected(std::move(unlinked.error()));
        }
        return storage::team_run_store::remove(c, id);
      });
  if (!deleted) return Refused(runs::agent_storage_error_to_command_error(deleted.error()));
  if (*deleted == 0) return Refused(errors::agent_record_not_found());
  return {};
}

}  // namespace

std::expected<std::string, ipc::CommandError> remove_team_run_worktrees(const core::ApplicationState& state,
                                                                        std::string_view run_id) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, run_id);
  if (!run) return Refused(std::move(run.error()));
  if (!is_finished_team_run_status(run->status)) return Refused(errors::agent_invalid_state());
  auto workspace = runs::resolve_agent_workspace(database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  const CleanupPlaces places{workspace->path, *state.data_dir / "worktrees", {}};

  // The run's own tasks, however old: a worktree left out would stay for good.
  auto tasks = storage::load_team_run_tasks(database, run->id);
  if (!tasks) return Refused(runs::agent_storage_error_to_command_error(tasks.error()));
  for (const auto& task : *tasks) {
    for (const auto& agent_run : task.runs) {
      if (auto cleaned = clean_agent_run(state, places, agent_run); !cleaned)
        return Refused(std::move(cleaned.error()));
    }
  }
  if (run->integration_worktree_path &&
      !runs::remove_or_forget_run_worktree(places.repository, places.worktrees, *run->integration_worktree_path,
                                           team_integration_branch(run->id), places.never_raised)) {
    return Refused(errors::agent_operation_failed());
  }

  teams::TeamRunUpdate update;
  update.integration_worktree_path = std::optional<std::string>();
  // A run removed meanwhile has nothing left to point at the worktree.
  if (auto updated = teams::update_team_run_record(database, run->id, update); !updated) {
    return Refused(runs::agent_storage_error_to_command_error(updated.error()));
  }
  return runs::load_agent_snapshot_response(state, workspace->id);
}

std::expected<std::string, ipc::CommandError> remove_team_run(const core::ApplicationState& state,
                                                              const TeamRunIdRequest& request) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.id);
  if (!run) return Refused(std::move(run.error()));
  if (auto cleaned = remove_team_run_worktrees(state, run->id); !cleaned) return Refused(std::move(cleaned.error()));
  if (auto deleted = delete_finished_run(database, run->id); !deleted) return Refused(std::move(deleted.error()));
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

}  // namespace brindlemoor::team_commands
