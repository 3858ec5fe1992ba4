#pragma once
// The Git facts that a workspace summary shows, refreshed after every Git
// command that changes them. Nothing is stored here: the caller copies the
// facts into the summary and stores it.

#include "platform/process/cancel_flag.hpp"
#include "workspaces/records/workspace_summary.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brindlemoor::git {

struct GitRepositoryFacts {
  std::string branch;       // "Git not initialized" outside a repository
  std::string head_commit;  // "No commits" outside a repository or before the first commit
  std::int64_t dirty_files = 0;
  bool is_git_repository = false;
  std::optional<std::string> repository_path;
};

// Never fails: Git failures show as the outside-a-repository texts and an
// absent repository path.
GitRepositoryFacts probe_git_repository(const std::filesystem::path& folder, const platform::CancelFlag& cancel);

// The summary's Git facts replaced by those its folder shows now.
void refresh_workspace_git_facts(workspaces::WorkspaceSummary& summary, const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
