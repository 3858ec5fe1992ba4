#pragma once
// The codes and sentences with which the project and workspace commands fail.

#include "ipc/command_error.hpp"
#include "storage/engine/storage_error.hpp"

namespace brindlemoor::workspaces {

namespace errors {

inline constexpr std::string_view storage_sentence = "Persistent workspace storage could not be updated.";

inline ipc::CommandError desktop_request_invalid() { return {"INVALID_ARGUMENT", "The desktop request is invalid."}; }
inline ipc::CommandError stored_workspace_invalid() {
  return {"STORAGE_DATA_INVALID", "Stored workspace data is invalid."};
}
inline ipc::CommandError desktop_operation_failed() {
  return {"INTERNAL", "The desktop operation could not be completed."};
}
inline ipc::CommandError workspace_not_found() {
  return {"WORKSPACE_NOT_FOUND", "The selected workspace no longer exists."};
}
inline ipc::CommandError project_not_found() { return {"PROJECT_NOT_FOUND", "The selected project no longer exists."}; }
inline ipc::CommandError project_already_exists() {
  return {"PROJECT_ALREADY_EXISTS", "A project already exists for this folder."};
}
inline ipc::CommandError project_requires_git() {
  return {"PROJECT_REQUIRES_GIT", "Choose a Git repository folder or allow Brindlemoor to initialize Git."};
}
inline ipc::CommandError project_directory_missing() {
  return {"PROJECT_DIRECTORY_MISSING", "Choose an existing folder for this project."};
}
inline ipc::CommandError invalid_project_request() {
  return {"INVALID_PROJECT_REQUEST", "The project request is invalid."};
}
inline ipc::CommandError project_git_failed() {
  return {"GIT_OPERATION_FAILED", "The Git project operation could not be completed."};
}
inline ipc::CommandError workspace_git_failed() {
  return {"GIT_OPERATION_FAILED", "The Git workspace operation could not be completed."};
}
inline ipc::CommandError workspace_directory_missing() {
  return {"WORKSPACE_DIRECTORY_MISSING", "Choose an existing folder for this workspace."};
}
inline ipc::CommandError initial_commit_requires_clean_tree() {
  return {"INITIAL_COMMIT_REQUIRES_CLEAN_TREE",
          "Create the initial Git commit only after preserving or committing existing files."};
}
inline ipc::CommandError invalid_workspace_request() {
  return {"INVALID_WORKSPACE_REQUEST", "The workspace request is invalid."};
}

}  // namespace errors

// The one mapping of a storage failure for these commands: busy (a poisoned
// lock included) is STORAGE_BUSY, a refused input INVALID_ARGUMENT, any other
// kind STORAGE_FAILED; the sentence is the same for all three, reads included.
ipc::CommandError workspace_storage_error(const storage::StorageError& error);

}  // namespace brindlemoor::workspaces
