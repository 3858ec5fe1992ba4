#include "git/git_pull_push.hpp"

#include "git/git_runner.hpp"
#include "git/git_status.hpp"

namespace brindlemoor::git {
namespace {

std::unexpected<GitCommandError> git_refusal(GitErrorCode code) { return std::unexpected(GitCommandError{code, {}}); }

// Any failure of the query counts as no upstream (none configured, a
// detached head, Git failing).
bool has_upstream(const std::filesystem::path& root, const platform::CancelFlag& cancel) {
  return run_git_text(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, cancel).has_value();
}

std::expected<void, GitCommandError> run_remote(const std::filesystem::path& root,
                                                const std::vector<std::string>& arguments,
                                                const platform::CancelFlag& cancel) {
  auto ran = run_git(root, arguments, git_bulk_seconds, {}, cancel);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

}  // namespace

std::expected<void, GitCommandError> pull_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel) {
  const auto root = git_show_toplevel(folder, cancel);
  if (!root) return git_refusal(GitErrorCode::not_git_repository);
  if (!has_upstream(*root, cancel)) return git_refusal(GitErrorCode::invalid_git_input);
  return run_remote(*root, {"pull", "--ff-only"}, cancel);
}

std::expected<void, GitCommandError> push_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel) {
  const auto root = git_show_toplevel(folder, cancel);
  if (!root) return git_refusal(GitErrorCode::not_git_repository);
  const GitStatus status = read_git_status(folder, cancel);
  if (has_upstream(*root, cancel)) return run_remote(*root, {"push"}, cancel);
  if (!status.remote_name || status.branch == no_commits) return git_refusal(GitErrorCode::invalid_git_input);
  return run_remote(*root, {"push", "-u", *status.remote_name, status.branch}, cancel);
}

}  // namespace brindlemoor::git
