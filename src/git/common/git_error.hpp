#pragma once
// How a Git operation fails, and what the front end is told about it: one of
// three codes and always the same sentence, never Git's own output.

#include "ipc/command_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace brindlemoor::git {

enum class GitErrorCode {
  git_command_failed,  // a Git command did not succeed
  invalid_git_input,   // the operation refused its input before running Git
  not_git_repository,  // the folder is not inside a Git repository
};

// "gitCommandFailed", "invalidGitInput", "notGitRepository".
std::string_view git_error_code_text(GitErrorCode code);

struct GitCommandError {
  GitErrorCode code = GitErrorCode::git_command_failed;
  // Git's exit code when it ran to its end and was waited for (1 when its
  // time limit or a cancellation ended it); none when it could not be started.
  std::optional<std::int32_t> exit_code;

  friend bool operator==(const GitCommandError&, const GitCommandError&) = default;
};

// A refusal made here, before or instead of a Git run: no exit code.
inline std::unexpected<GitCommandError> git_refusal(GitErrorCode code) {
  return std::unexpected(GitCommandError{code, {}});
}

inline constexpr std::string_view git_failure_message = "The Git operation could not be completed.";

// NOT_GIT_REPOSITORY, INVALID_GIT_INPUT, and GIT_COMMAND_FAILED for any other
// code, each with git_failure_message.
ipc::CommandError git_error_to_command_error(std::string_view code);
ipc::CommandError git_error_to_command_error(const GitCommandError& error);

}  // namespace brindlemoor::git
