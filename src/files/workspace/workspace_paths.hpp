#pragma once
// Confining the paths that the front end and agents send to their workspace
// folder. A path is first judged as text (so Windows forms such as drive
// letters, UNC and `\\?\` prefixes fail the same way on every platform), then
// walked one component at a time from the workspace folder's own descriptor,
// never letting the kernel follow a link: each link is read and followed
// here, and what the walk ends on must lie inside the folder. The walk hands
// back descriptors of what it checked, so that callers act on exactly that
// and not on a path text that may have changed meanwhile.

#include "files/workspace/workspace_file_error.hpp"
#include "platform/process/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace brindlemoor::files {

// A workspace folder in canonical form, held open.
class WorkspaceRoot {
 public:
  const std::filesystem::path& path() const { return path_; }
  // An O_PATH descriptor of the folder.
  int fd() const { return folder_.get(); }

 private:
  friend std::expected<WorkspaceRoot, WorkspaceFileError> resolve_workspace_root(const std::filesystem::path&);
  WorkspaceRoot(std::filesystem::path path, platform::UniqueFd folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}

  std::filesystem::path path_;
  platform::UniqueFd folder_;
};

// Canonicalises a workspace's stored folder (following links) and opens it;
// anything but a folder is INVALID_WORKSPACE_PATH.
std::expected<WorkspaceRoot, WorkspaceFileError> resolve_workspace_root(const std::filesystem::path& folder);

// The textual rules alone: `\` reads as `/`; refused (INVALID_WORKSPACE_PATH)
// are the empty path unless `allow_empty`, more than 4096 bytes, a leading
// `/`, a `..` component and a `:` as second byte (a drive). Gives the path
// with `/` trimmed from both ends.
std::expected<std::string, WorkspaceFileError> normalize_workspace_relative_path(std::string_view relative_path,
                                                                                 bool allow_empty);

struct ResolvedWorkspacePath {
  std::filesystem::path absolute_path;  // canonical, links followed
  std::string relative_path;            // normalised; empty for the root itself
  platform::UniqueFd target;            // O_PATH descriptor of what the path names (never a link)
  platform::UniqueFd folder;            // O_PATH descriptor of the folder holding it
  std::string name;                     // its name in that folder
};

// Resolves `relative_path` inside `root`: the textual rules, then the walk.
// A missing file or folder on the way is FILE_NOT_FOUND; an end outside the
// root once links are followed is WORKSPACE_PATH_ESCAPE.
std::expected<ResolvedWorkspacePath, WorkspaceFileError> resolve_workspace_file_path(const WorkspaceRoot& root,
                                                                                     std::string_view relative_path,
                                                                                     bool allow_empty);

// Opens a resolved path for reading: without following a link put in its
// place meanwhile and without waiting on a pipe or device, so that only a
// regular file is accepted (else WORKSPACE_FILE_NOT_REGULAR). `metadata`
// receives that of the opened file.
std::expected<platform::UniqueFd, WorkspaceFileError> open_regular_file(const ResolvedWorkspacePath& path,
                                                                        struct stat& metadata);

// The relative path of the entry `name` of the folder at `folder` (normalised).
std::string join_relative_path(std::string_view folder, std::string_view name);

}  // namespace brindlemoor::files
