#include "git/panel/git_pull_push.hpp"

#include "git/common/git_runner.hpp"
#include "git/panel/git_status.hpp"

namespace brindlemoor::git {
namespace {

// Any failure of the query counts as no upstream (none configured, a
// detached head, Git failing).
bool has_upstream(const std::filesystem::path& root, const platform::CancelFlag& cancel) {
  return run_git_text(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, cancel).has_value();
}

}  // namespace

std::expected<void, GitCommandError> pull_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel) {
  const auto root = require_git_repository_root(folder, cancel);
  if (!root) return std::unexpected(root.error());
  if (!has_upstream(*root, cancel)) return git_refusal(GitErrorCode::invalid_git_input);
  return run_git_bulk(*root, {"pull", "--ff-only"}, cancel);
}

std::expected<void, GitCommandError> push_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel) {
  const auto root = require_git_repository_root(folder, cancel);
  if (!root) return std::unexpected(root.error());
  // The status has asked for the upstream the same way has_upstream does.
  const GitStatus status = read_git_status(folder, cancel);
  if (status.has_upstream) return run_git_bulk(*root, {"push"}, cancel);
  if (!status.remote_name || status.branch == no_commits) return git_refusal(GitErrorCode::invalid_git_input);
  return run_git_bulk(*root, {"push", "-u", *status.remote_name, status.branch}, cancel);
}

}  // namespace brindlemoor::git
