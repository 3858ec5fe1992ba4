#include "team_commands/execution/team_integration_worktree.hpp"

#include <algorithm>
#include <system_error>

#include "agent_worktrees/run_worktree.hpp"

namespace brindlemoor::team_commands {

namespace fs = std::filesystem;

std::string team_integration_branch(std::string_view run_id) {
  return std::string(git::worktree_branch_prefix) + "team/" + git::take_id_prefix(run_id, 8);
}

git::WorktreeResult<TeamIntegrationWorktree> create_team_integration_worktree(
    const fs::path& repository, const fs::path& worktrees_root, std::string_view workspace_id, std::string_view run_id,
    const platform::CancelFlag& cancel, const git::WorktreeJournal& journal) {
  const git::WorktreePlan plan{
      {}, team_integration_branch(run_id), worktrees_root / "team-worktrees" / workspace_id / run_id};
  auto created = runs::create_run_worktree_at_head(repository, worktrees_root, plan, cancel, journal);
  if (!created) return std::unexpected(std::move(created.error()));
  return TeamIntegrationWorktree{std::move(created->path), std::move(created->branch),
                                 std::move(created->base_commit)};
}

git::WorktreeResult<TeamIntegrationWorktree> reuse_team_integration_worktree(const fs::path& stored_path,
                                                                             const fs::path& worktrees_root,
                                                                             std::string_view run_id,
                                                                             std::string base_commit) {
  std::error_code error;
  const fs::path root = fs::canonical(worktrees_root, error);
  if (error) return std::unexpected(git::WorktreeError::invalid_path());
  fs::path path = fs::canonical(stored_path, error);
  if (error || !git::is_same_or_below(path, root)) return std::unexpected(git::WorktreeError::invalid_path());
  return TeamIntegrationWorktree{std::move(path), team_integration_branch(run_id), std::move(base_commit)};
}

DispatchGroups plan_dispatch_waves(const DispatchGroups& layers, std::size_t wave_size) {
  DispatchGroups waves;
  const std::size_t size = std::max<std::size_t>(wave_size, 1);
  for (const auto& layer : layers) {
    for (std::size_t start = 0; start < layer.size(); start += size) {
      const auto end = std::min(layer.size(), start + size);
      waves.emplace_back(layer.begin() + static_cast<std::ptrdiff_t>(start),
                         layer.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return waves;
}

}  // namespace brindlemoor::team_commands
