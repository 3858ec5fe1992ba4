#include "projects/creation/project_git.hpp"

#include <chrono>

#include "git/common/git_runner.hpp"
#include "platform/process/captured_process.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace {

// Whether the run reached its own end, within its time and output bounds.
bool ran_to_completion(const platform::ProcessOutput& output) {
  return output.exit_code.has_value() && !output.timed_out && !output.cancelled && !output.truncated;
}

}  // namespace

std::expected<GitProbeOutput, ipc::CommandError> run_git_probe(const std::filesystem::path& folder,
                                                               const std::vector<std::string>& arguments) {
  std::vector<std::string> command_line{"-C", folder.string()};
  command_line.insert(command_line.end(), arguments.begin(), arguments.end());
  auto invocation = git::git_invocation(folder, std::move(command_line), 0);
  invocation.time_limit = std::chrono::seconds(git_probe_seconds);
  invocation.max_output_bytes = git_probe_max_output_bytes;

  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (run) {
    if (run->truncated) return std::unexpected(workspaces::errors::workspace_git_failed());
    return GitProbeOutput{std::move(run->standard_output), true};
  }
  const auto& failure = run.error();
  if (failure.kind != platform::ProcessRunError::Kind::failed || !ran_to_completion(failure.output)) {
    return std::unexpected(workspaces::errors::workspace_git_failed());
  }
  return GitProbeOutput{failure.output.standard_output, false};
}

std::optional<std::string> git_probe_text(const std::filesystem::path& folder,
                                          const std::vector<std::string>& arguments) {
  auto probe = run_git_probe(folder, arguments);
  if (!probe || !probe->success) return std::nullopt;
  return std::string(support::trim_white_space(probe->standard_output));
}

std::vector<std::string> initial_commit_arguments(bool only_named_paths) {
  std::vector<std::string> arguments{"-c",     "user.name=Brindlemoor", "-c", "user.email=brindlemoor@localhost",
                                     "commit", "--allow-empty"};
  if (only_named_paths) arguments.emplace_back("--only");
  arguments.insert(arguments.end(), {"-m", "Initial commit"});
  return arguments;
}

}  // namespace brindlemoor::projects
