#pragma once
// Why a `gh` call failed, in the few kinds the GitHub features tell apart,
// each with the one sentence the user is shown.

#include "platform/process/captured_process.hpp"
#include "platform/process/cli_process.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::github {

enum class GitHubSyncFailure : std::uint8_t {
  client_missing = 0,         // `gh` is not on the search path
  arguments_refused = 1,      // refused before `gh` starts
  unsupported_response = 2,   // what `gh` printed is not the expected answer
  command_failed = 3,         // `gh` could not start or exited non-zero
  timed_out = 4,              // the time limit passed and `gh` was ended
  cancelled = 5,              // the call's cancel flag was set
  workspace_unavailable = 6,  // the workspace folder is not a directory
  signed_out = 7,             // the signed-in login could not be read
};

std::string_view github_sync_failure_sentence(GitHubSyncFailure failure);

GitHubSyncFailure github_sync_failure_from(platform::CliRunFailure failure);

// One `gh` run through the captured runner, its failure as a kind.
std::expected<platform::ProcessOutput, GitHubSyncFailure> run_github_cli(
    const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
    std::uint64_t time_limit_seconds, const platform::CancelFlag& cancel, const platform::OutputSink& watcher = {},
    std::uint64_t max_output_bytes = platform::cli_max_output_bytes);

}  // namespace brindlemoor::github
