#pragma once
// Freeing what a finished agent run leaves in the data folder: its Git
// worktree with its branch, and the private folder an OpenCode run keeps its
// data, state and cache in. The run's record stays, marked as cleaned.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"

namespace brindlemoor::runs {

enum class OpenCodeRunDirRemoval : std::uint8_t {
  Refused,  // a precondition or a path-safety test failed; nothing was deleted
  Failed,   // deleting failed; the folder may be partly gone
  Removed,  // the folder is gone: deleted now, or never there
};

// Removes "<data>/opencode-runs/<run id>" with everything in it, links inside
// it removed as links. Only for an absolute, existing data folder, a
// version-4 run id and a real folder (no link) whose resolved parent is the
// resolved "opencode-runs" folder, within the resolved data folder.
OpenCodeRunDirRemoval remove_opencode_run_dir(const std::filesystem::path& data_folder, std::string_view run_id);

// Cleans up a completed, failed or cancelled run under the run's lock, judged
// by its status as stored once the lock is held: the OpenCode folder of an
// OpenCode run, then (unless the run has no worktree or was cleaned before)
// the worktree and its branch through remove_run_worktree, and last the clean
// mark. A worktree already gone from within the data folder's "worktrees"
// counts as removed. Every other run is INVALID_STATE with nothing touched; a
// failed removal is OPERATION_FAILED; the mark fails with the shared storage
// errors, or INVALID_STATE when the run was no longer finished. Records no
// event and deletes no row. The caller holds no database lock.
std::expected<void, ipc::CommandError> cleanup_agent_run_artifacts(const core::ApplicationState& state,
                                                                   const AgentRun& run,
                                                                   const std::filesystem::path& workspace_folder);

}  // namespace brindlemoor::runs
