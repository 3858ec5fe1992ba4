#include "git/common/git_runner.hpp"

#include "git/common/stale_locks.hpp"
#include "git/common/start_lock_sweep.hpp"
#include "support/text/utf8.hpp"

#include <system_error>

namespace brindlemoor::git {

platform::ProcessInvocation git_invocation(const std::filesystem::path& folder, std::vector<std::string> arguments,
                                           std::uint64_t time_limit_seconds, GitEnvironment environment) {
  // Each caller runs the invocation it asks for, so its Git starts after the
  // start's lock sweep.
  wait_for_start_lock_sweep();
  platform::ProcessInvocation invocation;
  invocation.program = std::string(git_program);
  invocation.arguments = std::move(arguments);
  invocation.working_folder = folder;
  invocation.environment = std::move(environment);
  invocation.time_limit = std::chrono::seconds(static_cast<std::int64_t>(time_limit_seconds));
  invocation.max_output_bytes = git_max_output_bytes;
  return invocation;
}

std::string_view without_trailing_white_space(std::string_view text) {
  const std::string_view trimmed = support::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

std::expected<std::string, GitCommandError> run_git(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& arguments,
                                                    std::uint64_t time_limit_seconds, const GitEnvironment& environment,
                                                    const platform::CancelFlag& cancel) {
  auto run = platform::run_captured_process(git_invocation(folder, arguments, time_limit_seconds, environment), cancel);
  if (run) return std::string(without_trailing_white_space(run->standard_output));
  GitCommandError error;
  if (run.error().kind == platform::ProcessRunError::Kind::failed) {
    error.exit_code = run.error().output.exit_code;
    log_lock_in_the_way(folder, run.error().output.standard_error);
  }
  return std::unexpected(error);
}

std::optional<std::string> run_git_text(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                        const platform::CancelFlag& cancel) {
  auto text = run_git(folder, arguments, git_query_seconds, {}, cancel);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<void, GitCommandError> run_git_bulk(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& arguments,
                                                  const platform::CancelFlag& cancel) {
  auto ran = run_git(folder, arguments, git_bulk_seconds, {}, cancel);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

std::vector<std::string> with_paths(std::vector<std::string> arguments, const std::vector<std::string>& paths) {
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  return arguments;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::filesystem::path> git_show_toplevel(const std::filesystem::path& folder,
                                                       const platform::CancelFlag& cancel) {
  auto text = run_git_text(folder, {"rev-parse", "--show-toplevel"}, cancel);
  if (!text) return std::nullopt;
  std::filesystem::path root(*text);
  std::error_code ignored;
  if (!std::filesystem::is_directory(root, ignored)) return std::nullopt;
  return root;
}

std::expected<std::filesystem::path, GitCommandError> require_git_repository_root(const std::filesystem::path& folder,
                                                                                  const platform::CancelFlag& cancel) {
  auto root = git_show_toplevel(folder, cancel);
  if (!root) return git_refusal(GitErrorCode::not_git_repository);
  return std::move(*root);
}

}  // namespace brindlemoor::git
