#include "git/worktrees/worktree_commits.hpp"

#include <algorithm>

#include "git/common/git_runner.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::git {

namespace {

constexpr std::size_t max_message_chars = 200;

std::string one_line_message(std::string_view message) {
  std::string line(message);
  std::ranges::replace(line, '\r', ' ');
  std::ranges::replace(line, '\n', ' ');
  return std::string(support::cut_at_char_count(line, max_message_chars));
}

}  // namespace

WorktreeResult<std::string> commit_staged_worktree_changes(const std::filesystem::path& worktree,
                                                           std::string_view message,
                                                           const platform::CancelFlag& cancel) {
  auto staged = run_git_command(worktree, {"diff", "--cached", "--name-only"}, git_query_seconds, cancel);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!staged->empty()) {
    auto committed = run_git_command(worktree,
                                     {"-c", "user.name=Brindlemoor", "-c", "user.email=worktree@brindlemoor.invalid",
                                      "commit", "-m", one_line_message(message)},
                                     git_bulk_seconds, cancel);
    if (!committed) return std::unexpected(std::move(committed.error()));
  }
  return run_git_command(worktree, {"rev-parse", "HEAD"}, git_query_seconds, cancel);
}

WorktreeResult<std::string> stage_and_commit_worktree(const std::filesystem::path& worktree, std::string_view message,
                                                      const platform::CancelFlag& cancel) {
  if (auto staged = run_git_command(worktree, {"add", "-A"}, git_bulk_seconds, cancel); !staged) {
    return std::unexpected(std::move(staged.error()));
  }
  return commit_staged_worktree_changes(worktree, message, cancel);
}

}  // namespace brindlemoor::git
