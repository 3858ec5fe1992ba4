#include "git/git_runner.hpp"

#include "support/utf8.hpp"

#include <system_error>

namespace brindlemoor::git {

platform::ProcessInvocation git_invocation(const std::filesystem::path& folder, std::vector<std::string> arguments,
                                           std::uint64_t time_limit_seconds, GitEnvironment environment) {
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
  if (run.error().kind == platform::ProcessRunError::Kind::failed) error.exit_code = run.error().output.exit_code;
  return std::unexpected(error);
}

std::optional<std::string> run_git_text(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                        const platform::CancelFlag& cancel) {
  auto text = run_git(folder, arguments, git_query_seconds, {}, cancel);
  if (!text) return std::nullopt;
  return std::move(*text);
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

}  // namespace brindlemoor::git
