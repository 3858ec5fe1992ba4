#pragma once
// Every Git command line of the application runs through here: the outside
// program `git`, found on the search path, in a job, with a time limit and a
// cap of 8 MiB per output stream.

#include "git/common/git_error.hpp"
#include "platform/process/captured_process.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::string_view git_program = "git";
// Queries and small writes.
inline constexpr std::uint64_t git_query_seconds = 30;
// Commands that read or write many files, or talk to a remote.
inline constexpr std::uint64_t git_bulk_seconds = 120;
inline constexpr std::uint64_t git_max_output_bytes = 8'388'608;

using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

// The run of one Git command line in `folder`, for callers that need Git's
// output exactly as printed. While the start's lock sweep runs, it waits for
// that first (start_lock_sweep.hpp).
platform::ProcessInvocation git_invocation(const std::filesystem::path& folder, std::vector<std::string> arguments,
                                           std::uint64_t time_limit_seconds, GitEnvironment environment = {});

// `text` without the characters Unicode calls white space at its end.
std::string_view without_trailing_white_space(std::string_view text);

// Git's standard output without trailing white space (leading white space
// stays). Every failure, whatever its cause, is "gitCommandFailed" with the
// exit code of a run that reached its end; Git's output is dropped.
std::expected<std::string, GitCommandError> run_git(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& arguments,
                                                    std::uint64_t time_limit_seconds, const GitEnvironment& environment,
                                                    const platform::CancelFlag& cancel);

// run_git with the query time limit and no environment; any failure is none.
std::optional<std::string> run_git_text(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                                        const platform::CancelFlag& cancel);

// run_git with the bulk time limit and no environment, its output dropped.
std::expected<void, GitCommandError> run_git_bulk(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& arguments,
                                                  const platform::CancelFlag& cancel);

// `arguments` followed by `paths`.
std::vector<std::string> with_paths(std::vector<std::string> arguments, const std::vector<std::string>& paths);

// Lines split at "\n", a "\r" before it dropped; no empty line after a final break.
std::vector<std::string_view> split_lines(std::string_view text);

// The root of the repository holding `folder`, if Git names one that is an
// existing folder.
std::optional<std::filesystem::path> git_show_toplevel(const std::filesystem::path& folder,
                                                       const platform::CancelFlag& cancel);

// The same, where no repository is the refusal "notGitRepository".
std::expected<std::filesystem::path, GitCommandError> require_git_repository_root(const std::filesystem::path& folder,
                                                                                  const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
