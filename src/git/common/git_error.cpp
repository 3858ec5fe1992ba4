#include "git/common/git_error.hpp"

#include <string>

namespace brindlemoor::git {

std::string_view git_error_code_text(GitErrorCode code) {
  switch (code) {
    case GitErrorCode::invalid_git_input:
      return "invalidGitInput";
    case GitErrorCode::not_git_repository:
      return "notGitRepository";
    case GitErrorCode::git_command_failed:
      break;
  }
  return "gitCommandFailed";
}

ipc::CommandError git_error_to_command_error(std::string_view code) {
  std::string command_code = "GIT_COMMAND_FAILED";
  if (code == "notGitRepository") command_code = "NOT_GIT_REPOSITORY";
  if (code == "invalidGitInput") command_code = "INVALID_GIT_INPUT";
  return {std::move(command_code), std::string(git_failure_message)};
}

ipc::CommandError git_error_to_command_error(const GitCommandError& error) {
  return git_error_to_command_error(git_error_code_text(error.code));
}

}  // namespace brindlemoor::git
