#include "github/common/sync_failure.hpp"

namespace brindlemoor::github {

std::string_view github_sync_failure_sentence(GitHubSyncFailure failure) {
  switch (failure) {
    case GitHubSyncFailure::client_missing:
      return "Install GitHub CLI to synchronize this team board.";
    case GitHubSyncFailure::arguments_refused:
    case GitHubSyncFailure::command_failed:
      return "GitHub Project synchronization could not be completed. Check Projects access and try again.";
    case GitHubSyncFailure::unsupported_response:
      return "GitHub returned an unsupported Project response.";
    case GitHubSyncFailure::timed_out:
      return "GitHub Project synchronization timed out. Try again.";
    case GitHubSyncFailure::cancelled:
      return "GitHub Project synchronization was cancelled.";
    case GitHubSyncFailure::workspace_unavailable:
      return "The team workspace is unavailable for GitHub synchronization.";
    case GitHubSyncFailure::signed_out:
      return "Sign in to GitHub CLI to synchronize this team board.";
  }
  return "GitHub Project synchronization could not be completed. Check Projects access and try again.";
}

GitHubSyncFailure github_sync_failure_from(platform::CliRunFailure failure) {
  switch (failure) {
    case platform::CliRunFailure::program_not_found:
      return GitHubSyncFailure::client_missing;
    case platform::CliRunFailure::invalid_arguments:
      return GitHubSyncFailure::arguments_refused;
    case platform::CliRunFailure::failed:
      return GitHubSyncFailure::command_failed;
    case platform::CliRunFailure::timed_out:
      return GitHubSyncFailure::timed_out;
    case platform::CliRunFailure::cancelled:
      return GitHubSyncFailure::cancelled;
  }
  return GitHubSyncFailure::command_failed;
}

std::expected<platform::ProcessOutput, GitHubSyncFailure> run_github_cli(const std::vector<std::string>& arguments,
                                                                         const std::filesystem::path& working_folder,
                                                                         std::uint64_t time_limit_seconds,
                                                                         const platform::CancelFlag& cancel,
                                                                         const platform::OutputSink& watcher,
                                                                         std::uint64_t max_output_bytes) {
  auto run = platform::run_captured_cli_process(arguments, working_folder, time_limit_seconds, cancel, watcher,
                                                max_output_bytes);
  if (!run) return std::unexpected(github_sync_failure_from(run.error()));
  return std::move(*run);
}

}  // namespace brindlemoor::github
