#pragma once
// Staging, unstaging and committing in the root of a workspace's repository.
// The checks that come before the workspace is looked up (how many paths, the
// message, the GitHub identity) are separate, so that a caller can run them
// first; the Git work then takes the workspace folder.

#include "git/common/git_error.hpp"
#include "ipc/command_error.hpp"
#include "platform/process/cancel_flag.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::size_t max_git_request_paths = 500;
inline constexpr std::size_t max_commit_message_bytes = 2000;
inline constexpr std::size_t max_github_login_bytes = 39;
inline constexpr std::string_view github_noreply_domain = "users.noreply.github.com";

// The GitHub account to commit as, as the front end sends it.
struct GitHubCommitIdentityRequest {
  std::string user;
  std::uint64_t user_id = 0;
  bool operator==(const GitHubCommitIdentityRequest&) const = default;
};

struct GitCommitIdentity {
  std::string name;
  std::string email;
};

struct GitCommit {
  std::string message;  // trimmed
  std::optional<GitCommitIdentity> identity;
};

// 1 to 500 paths, else INVALID_ARGUMENT "The desktop request is invalid.".
std::expected<void, ipc::CommandError> check_git_path_count(const std::vector<std::string>& paths);

// Each path with "\" turned into "/"; an empty path, one holding NUL, one
// beginning with "/" or ":", or one with a ".." piece refuses the whole list
// with "invalidGitInput".
std::expected<std::vector<std::string>, GitCommandError> normalize_git_request_paths(
    const std::vector<std::string>& paths);

// The message trimmed (1 to 2000 bytes, else INVALID_ARGUMENT) and the
// identity checked (else INVALID_GIT_INPUT): the name is the login, the
// address GitHub's no-reply form "<id>+<login>@users.noreply.github.com".
std::expected<GitCommit, ipc::CommandError> prepare_git_commit(
    std::string_view message, const std::optional<GitHubCommitIdentityRequest>& identity);

// "add --" and the paths, in the repository root.
std::expected<void, GitCommandError> stage_workspace_git_files(const std::filesystem::path& folder,
                                                               const std::vector<std::string>& paths,
                                                               const platform::CancelFlag& cancel);

// "restore --staged --" and the paths once the repository has a commit;
// before that "rm --cached -r --ignore-unmatch --" and the paths, which
// touches the index only.
std::expected<void, GitCommandError> unstage_workspace_git_files(const std::filesystem::path& folder,
                                                                 const std::vector<std::string>& paths,
                                                                 const platform::CancelFlag& cancel);

// Refuses with "invalidGitInput" when nothing is staged, without running "commit".
std::expected<void, GitCommandError> commit_workspace_git(const std::filesystem::path& folder, const GitCommit& commit,
                                                          const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
