#pragma once
// The short Git runs with which project and workspace creation inspect,
// initialise and extend a repository: "git -C <folder> ...", hidden, ended
// after ten seconds, each output stream capped at 4 MiB. Unlike the Git
// subsystem's runner, a run that exits non-zero is an answer, not a failure.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command_error.hpp"

namespace brindlemoor::projects {

inline constexpr std::int64_t git_probe_seconds = 10;
inline constexpr std::uint64_t git_probe_max_output_bytes = 4'194'304;

struct GitProbeOutput {
  std::string standard_output;  // lossy UTF-8
  bool success = false;         // exit code 0
};

// GIT_OPERATION_FAILED "The Git workspace operation could not be completed."
// when Git cannot be started, runs out of time, or writes more than the cap.
std::expected<GitProbeOutput, ipc::CommandError> run_git_probe(const std::filesystem::path& folder,
                                                               const std::vector<std::string>& arguments);

// The standard output without surrounding white space when Git succeeded;
// none when it exited non-zero or the run itself failed.
std::optional<std::string> git_probe_text(const std::filesystem::path& folder,
                                          const std::vector<std::string>& arguments);

// The arguments of an empty first commit by the application's own committer;
// a project's commit records only what it names (nothing), a workspace's
// whatever is staged (nothing, since the tree was found clean).
std::vector<std::string> initial_commit_arguments(bool only_named_paths);

}  // namespace brindlemoor::projects
