#pragma once
// Where an agent's own worktree and branch go: one per run of a task, or one
// per thread in the task's place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/worktrees/worktrees.hpp"
#include "records/agent_kind.hpp"

namespace brindlemoor::runs {

enum class AgentLaunchError : std::uint8_t {
  invalid_request,
  agent_unavailable,
  worktree_failed,
  process_failed,
  storage_failed,
  stopped,  // the application's stop began before the agent could start
};

// The run's folder name part: the kind's label in lower case ("claude", "grokbuild", ...).
std::string agent_folder_name(agents::AgentKind kind);

// The branch "brindlemoor/<task 8>/<folder name>-<run 8>" and the worktree
// "<data>/worktrees/<workspace>/<task>/<folder name>-<run 8>"; without a run
// id (a thread's own worktree, the thread in the task's place) the name has
// no "-<run 8>". The base commit stays empty. The ids and the folder name
// must be non-empty and hold no slash or backslash.
std::expected<git::WorktreePlan, AgentLaunchError> resolve_run_worktree_path(
    std::string_view workspace_id, std::string_view task_id, std::string_view folder_name,
    const std::filesystem::path& data_folder, std::optional<std::string_view> run_id);

}  // namespace brindlemoor::runs
