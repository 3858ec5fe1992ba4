#include "git/panel/git_probe.hpp"

#include "git/common/git_runner.hpp"
#include "git/panel/git_status.hpp"

namespace brindlemoor::git {

GitRepositoryFacts probe_git_repository(const std::filesystem::path& folder, const platform::CancelFlag& cancel) {
  const GitStatus status = read_git_status(folder, cancel);
  GitRepositoryFacts facts;
  facts.is_git_repository = status.is_repository;
  facts.branch = status.is_repository ? status.branch : std::string(branch_outside_repository);
  facts.head_commit = status.is_repository ? status.head_commit : std::string(no_commits);
  facts.dirty_files = static_cast<std::int64_t>(status.files.size());
  if (auto root = git_show_toplevel(folder, cancel)) facts.repository_path = root->string();
  return facts;
}

void refresh_workspace_git_facts(workspaces::WorkspaceSummary& summary, const platform::CancelFlag& cancel) {
  GitRepositoryFacts facts = probe_git_repository(summary.path, cancel);
  summary.branch = std::move(facts.branch);
  summary.head_commit = std::move(facts.head_commit);
  summary.dirty_files = facts.dirty_files;
  summary.is_git_repository = facts.is_git_repository;
  summary.repository_path = std::move(facts.repository_path);
}

}  // namespace brindlemoor::git
