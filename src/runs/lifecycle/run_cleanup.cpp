#include "runs/lifecycle/run_cleanup.hpp"

#include <cerrno>
#include <optional>

#include <sys/stat.h>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/run_worktree.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

// The run as stored now; the record the caller read when the row is gone.
std::expected<AgentRun, ipc::CommandError> stored_run_or(storage::DatabaseHandle& database, const AgentRun& run) {
  auto stored = load_agent_run(database, run.id, run_record_alone);
  if (!stored) return std::unexpected(agent_storage_error_to_command_error(stored.error()));
  if (!*stored) return run;
  return std::move(**stored);
}

std::expected<void, ipc::CommandError> remove_worktree_of(const core::ApplicationState& state, const AgentRun& run,
                                                          const fs::path& workspace_folder) {
  const fs::path worktrees = *state.data_dir / "worktrees";
  // Nothing raises it: only the Git commands' own time limits bound the removal.
  const platform::CancelFlag never_raised;
  if (!remove_or_forget_run_worktree(workspace_folder, worktrees, run.worktree_path, run.branch_name, never_raised)) {
    return std::unexpected(errors::agent_operation_failed());
  }
  return {};
}

}  // namespace

OpenCodeRunDirRemoval remove_opencode_run_dir(const fs::path& data_folder, std::string_view run_id) {
  std::error_code error;
  if (!data_folder.is_absolute() || !fs::is_directory(data_folder, error)) return OpenCodeRunDirRemoval::Refused;
  if (!support::is_uuid_v4(run_id)) return OpenCodeRunDirRemoval::Refused;
  const fs::path runs_folder = data_folder / "opencode-runs";
  const fs::path target = runs_folder / std::string(run_id);
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) {
    return errno == ENOENT ? OpenCodeRunDirRemoval::Removed : OpenCodeRunDirRemoval::Failed;
  }
  // A link or a file in the folder's place is left as it is.
  if (!S_ISDIR(info.st_mode)) return OpenCodeRunDirRemoval::Refused;
  const fs::path canonical_runs = fs::canonical(runs_folder, error);
  if (error) return OpenCodeRunDirRemoval::Failed;
  const fs::path canonical_target = fs::canonical(target, error);
  if (error) return OpenCodeRunDirRemoval::Failed;
  if (canonical_target.parent_path() != canonical_runs) return OpenCodeRunDirRemoval::Refused;
  // A linked "opencode-runs" could lead anywhere; only a folder inside the data folder goes.
  const fs::path canonical_data = fs::canonical(data_folder, error);
  if (error || !git::is_same_or_below(canonical_runs, canonical_data)) return OpenCodeRunDirRemoval::Refused;
  if (git::remove_folder_tree(canonical_target)) return OpenCodeRunDirRemoval::Failed;
  return OpenCodeRunDirRemoval::Removed;
}

std::expected<void, ipc::CommandError> cleanup_agent_run_artifacts(const core::ApplicationState& state,
                                                                   const AgentRun& given,
                                                                   const fs::path& workspace_folder) {
  if (!state.database || !state.data_dir || !state.run_locks) return std::unexpected(errors::agent_operation_failed());
  auto& database = *state.database;
  // Held to the end, so that no resume starts the agent again in a worktree being removed.
  const auto run_lock = state.run_locks->lock(given.id);
  auto run = stored_run_or(database, given);
  if (!run) return std::unexpected(std::move(run.error()));
  // A hibernated run keeps its worktree and folder for its resumption.
  if (!is_finished_run_status(run->status)) return std::unexpected(errors::agent_invalid_state());

  if (agents::agent_adapter_manifest_entry(run->agent).launch.run_preparation ==
          agents::RunPreparation::isolated_opencode &&
      remove_opencode_run_dir(*state.data_dir, run->id) != OpenCodeRunDirRemoval::Removed) {
    return std::unexpected(errors::agent_operation_failed());
  }
  // A run that never had a worktree is never marked cleaned.
  if (run->worktree_path.empty() || run->cleaned_at) return {};
  if (auto removed = remove_worktree_of(state, *run, workspace_folder); !removed) return removed;

  auto marked = mark_agent_run_cleaned(database, run->id);
  if (!marked) return std::unexpected(agent_storage_error_to_command_error(marked.error()));
  if (!*marked) return std::unexpected(errors::agent_invalid_state());
  return {};
}

}  // namespace brindlemoor::runs
