#include "agent_worktrees/run_worktree_path.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;

constexpr std::size_t run_id_prefix = 8;

std::unexpected<AgentLaunchError> fail(AgentLaunchError error) { return std::unexpected(error); }

bool is_name_part(std::string_view text) {
  return !text.empty() && text.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

std::string agent_folder_name(AgentKind kind) { return support::ascii_lower(agents::agent_kind_label(kind)); }

std::expected<git::WorktreePlan, AgentLaunchError> resolve_run_worktree_path(std::string_view workspace_id,
                                                                             std::string_view task_id,
                                                                             std::string_view folder_name,
                                                                             const fs::path& data_folder,
                                                                             std::optional<std::string_view> run_id) {
  if (!is_name_part(workspace_id) || !is_name_part(task_id) || !is_name_part(folder_name)) {
    return fail(AgentLaunchError::worktree_failed);
  }
  const std::string folder = std::string(folder_name) + git::worktree_dir_name_from_id(run_id).value_or("");
  git::WorktreePlan plan;
  plan.branch = std::string(git::worktree_branch_prefix) + git::take_id_prefix(task_id, run_id_prefix) + "/" + folder;
  plan.path = data_folder / "worktrees" / std::string(workspace_id) / std::string(task_id) / folder;
  return plan;
}

}  // namespace brindlemoor::runs
