#pragma once
// Saving a workspace file: only a file that exists, only while it is still
// the version the editor opened, and always whole (the file on disk is at
// every moment the old or the new version).

#include "files/workspace/workspace_file_error.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "files/workspace/workspace_reading.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace brindlemoor::files {

struct WorkspaceFileWrite {
  std::string relative_path;
  std::string content;
  std::uint64_t expected_modified_at = 0;  // compared only without a revision
  std::optional<std::string> expected_revision;
};

// Saves and answers the file read afresh. A changed file is
// WORKSPACE_FILE_STALE; more than 8 MiB of content is WORKSPACE_FILE_TOO_LARGE
// before the path is even looked at.
std::expected<FileContentResponse, WorkspaceFileError> write_workspace_file_checked(const WorkspaceRoot& root,
                                                                                    const WorkspaceFileWrite& write);

}  // namespace brindlemoor::files
