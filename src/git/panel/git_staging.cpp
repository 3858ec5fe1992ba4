#include "git/panel/git_staging.hpp"

#include "git/common/git_runner.hpp"
#include "git/panel/git_status.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>

namespace brindlemoor::git {
namespace {

constexpr std::string_view invalid_request_message = "The desktop request is invalid.";

ipc::CommandError invalid_request() {
  return {std::string(ipc::codes::invalid_argument), std::string(invalid_request_message)};
}

bool has_parent_piece(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// Letters, digits and single inner hyphens, as GitHub allows in a login.
bool is_github_login(std::string_view login) {
  if (login.empty() || login.size() > max_github_login_bytes) return false;
  if (login.front() == '-' || login.back() == '-' || login.find("--") != std::string_view::npos) return false;
  return std::all_of(login.begin(), login.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

std::expected<void, ipc::CommandError> check_git_path_count(const std::vector<std::string>& paths) {
  if (paths.empty() || paths.size() > max_git_request_paths) return std::unexpected(invalid_request());
  return {};
}

std::expected<std::vector<std::string>, GitCommandError> normalize_git_request_paths(
    const std::vector<std::string>& paths) {
  std::vector<std::string> converted;
  converted.reserve(paths.size());
  for (std::string path : paths) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.find('\0') != std::string::npos || path.front() == '/' || path.front() == ':' ||
        has_parent_piece(path)) {
      return git_refusal(GitErrorCode::invalid_git_input);
    }
    converted.push_back(std::move(path));
  }
  return converted;
}

std::expected<GitCommit, ipc::CommandError> prepare_git_commit(
    std::string_view message, const std::optional<GitHubCommitIdentityRequest>& identity) {
  const std::string_view trimmed = support::trim_white_space(message);
  if (trimmed.empty() || trimmed.size() > max_commit_message_bytes) return std::unexpected(invalid_request());
  GitCommit commit{std::string(trimmed), std::nullopt};
  if (identity) {
    if (!is_github_login(identity->user) || identity->user_id == 0) {
      return std::unexpected(git_error_to_command_error(GitCommandError{GitErrorCode::invalid_git_input, {}}));
    }
    commit.identity = GitCommitIdentity{identity->user, std::to_string(identity->user_id) + "+" + identity->user + "@" +
                                                            std::string(github_noreply_domain)};
  }
  return commit;
}

namespace {

// The repository around `folder` and the request's paths in git's form, for
// a command that works on those paths.
struct RepositoryPaths {
  std::filesystem::path root;
  std::vector<std::string> paths;
};

std::expected<RepositoryPaths, GitCommandError> repository_paths(const std::filesystem::path& folder,
                                                                 const std::vector<std::string>& paths,
                                                                 const platform::CancelFlag& cancel) {
  auto root = require_git_repository_root(folder, cancel);
  if (!root) return std::unexpected(root.error());
  auto converted = normalize_git_request_paths(paths);
  if (!converted) return std::unexpected(converted.error());
  return RepositoryPaths{std::move(*root), std::move(*converted)};
}

}  // namespace

std::expected<void, GitCommandError> stage_workspace_git_files(const std::filesystem::path& folder,
                                                               const std::vector<std::string>& paths,
                                                               const platform::CancelFlag& cancel) {
  const auto request = repository_paths(folder, paths, cancel);
  if (!request) return std::unexpected(request.error());
  return run_git_bulk(request->root, with_paths({"add", "--"}, request->paths), cancel);
}

std::expected<void, GitCommandError> unstage_workspace_git_files(const std::filesystem::path& folder,
                                                                 const std::vector<std::string>& paths,
                                                                 const platform::CancelFlag& cancel) {
  const auto request = repository_paths(folder, paths, cancel);
  if (!request) return std::unexpected(request.error());
  const auto& [root, converted] = *request;
  const bool has_commit = run_git_text(root, {"rev-parse", "--verify", "HEAD"}, cancel).has_value();
  if (has_commit) return run_git_bulk(root, with_paths({"restore", "--staged", "--"}, converted), cancel);
  return run_git_bulk(root, with_paths({"rm", "--cached", "-r", "--ignore-unmatch", "--"}, converted), cancel);
}

std::expected<void, GitCommandError> commit_workspace_git(const std::filesystem::path& folder, const GitCommit& commit,
                                                          const platform::CancelFlag& cancel) {
  const auto root = require_git_repository_root(folder, cancel);
  if (!root) return std::unexpected(root.error());
  if (read_git_status(folder, cancel).staged_count == 0) return git_refusal(GitErrorCode::invalid_git_input);
  std::vector<std::string> arguments;
  if (commit.identity) {
    arguments = {"-c", "user.name=" + commit.identity->name, "-c", "user.email=" + commit.identity->email};
  }
  arguments.insert(arguments.end(), {"commit", "-m", commit.message});
  return run_git_bulk(*root, arguments, cancel);
}

}  // namespace brindlemoor::git
