#pragma once
// The codes and sentences of project and workspace creation that the shared
// workspace errors (workspaces/records/workspace_errors.hpp) do not hold.

#include "ipc/command_error.hpp"

namespace brindlemoor::projects::errors {

inline ipc::CommandError terminal_profile_unavailable() {
  return {"TERMINAL_PROFILE_UNAVAILABLE", "The selected terminal profile is unavailable on this computer."};
}
inline ipc::CommandError workspace_kind_mismatch() {
  return {"WORKSPACE_KIND_MISMATCH", "Reopen this workspace using its original workspace type."};
}
// A worktree asked of a project that has no repository.
inline ipc::CommandError project_without_git() {
  return {"PROJECT_REQUIRES_GIT", "Choose Shared folder for a project without Git."};
}
inline ipc::CommandError project_requires_commit() {
  return {"PROJECT_REQUIRES_COMMIT", "Create at least one commit in the project repository before adding workspaces."};
}
inline ipc::CommandError invalid_branch_name() {
  return {"INVALID_BRANCH_NAME", "Choose a valid Git branch name for this workspace."};
}
inline ipc::CommandError branch_already_exists() {
  return {"BRANCH_ALREADY_EXISTS", "A branch with this name already exists in the project."};
}
inline ipc::CommandError workspace_path_exists() {
  return {"WORKSPACE_PATH_EXISTS", "A folder with this workspace name already exists in the project."};
}
inline ipc::CommandError reopen_path_missing() {
  return {"WORKSPACE_REOPEN_PATH_MISSING", "The existing workspace folder could not be found."};
}
inline ipc::CommandError reopen_repository_mismatch() {
  return {"WORKSPACE_REOPEN_REPOSITORY_MISMATCH", "The existing folder belongs to a different Git repository."};
}
inline ipc::CommandError reopen_not_registered() {
  return {"WORKSPACE_REOPEN_NOT_REGISTERED", "The existing folder is not a registered Git worktree for this project."};
}
inline ipc::CommandError reopen_branch_mismatch() {
  return {"WORKSPACE_REOPEN_BRANCH_MISMATCH", "The existing workspace is on a different branch than requested."};
}

}  // namespace brindlemoor::projects::errors
