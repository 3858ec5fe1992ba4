#pragma once
// The one worktree in which a team run's worker changes are joined: its
// branch and folder, made at the workspace's HEAD or taken up again when a
// run executes a second time; and the cutting of a plan's dependency layers
// into the waves that are dispatched one after another.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "team_commands/planning/team_plan_checks.hpp"

namespace brindlemoor::team_commands {

struct TeamIntegrationWorktree {
  std::filesystem::path path;
  std::string branch;
  std::string base_commit;
};

// "brindlemoor/team/" and the run id's first 8 characters.
std::string team_integration_branch(std::string_view run_id);

// `<worktrees>/team-worktrees/<workspace id>/<run id>` on a new branch at the
// workspace repository's HEAD, each step told to `journal` as it is
// made. Nothing is stored here.
git::WorktreeResult<TeamIntegrationWorktree> create_team_integration_worktree(
    const std::filesystem::path& repository, const std::filesystem::path& worktrees_root, std::string_view workspace_id,
    std::string_view run_id, const platform::CancelFlag& cancel, const git::WorktreeJournal& journal = {});

// A stored integration worktree, taken as it is (nothing created, checked
// out or reset) once its canonical path lies inside the canonical worktrees
// folder; a path that is gone or lies elsewhere is refused (invalid_path).
// The answer carries the canonical path.
git::WorktreeResult<TeamIntegrationWorktree> reuse_team_integration_worktree(
    const std::filesystem::path& stored_path, const std::filesystem::path& worktrees_root, std::string_view run_id,
    std::string base_commit);

// Each dependency layer, in its own order, cut into consecutive waves of at
// most `wave_size` ids (at least 1); a wave never mixes two layers.
DispatchGroups plan_dispatch_waves(const DispatchGroups& layers, std::size_t wave_size);

}  // namespace brindlemoor::team_commands
