#pragma once
// Reading, inspecting and listing the files of a workspace, every path
// confined to it first. Other subsystems read workspace files through these
// too.

#include "files/workspace/workspace_file_error.hpp"
#include "files/workspace/workspace_paths.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::files {

// One file as the editor receives it.
struct FileContentResponse {
  std::string content;     // text, base64 of the bytes, or empty for binary files
  std::string encoding;    // "utf8" or "base64"
  std::string kind;        // "text", "image" or "binary"
  std::string media_type;  // from the extension, else "text/plain" or "application/octet-stream"
  std::uint64_t modified_at = 0;
  std::string name;  // of the canonical path; empty when not valid UTF-8
  std::string relative_path;
  std::string revision;    // of the bytes read
  std::uint64_t size = 0;  // as the metadata gave it before reading
};

struct WorkspaceFileStat {
  bool exists = false;  // a file that is neither a folder nor a link
  std::optional<std::uint64_t> modified_at;
  std::optional<std::uint64_t> size;
};

struct WorkspaceDirectoryEntry {
  std::string absolute_path;  // the entry's own path, not a link's target
  bool is_symbolic_link = false;
  std::string kind;  // "directory" or "file"
  std::string name;
  std::string relative_path;
};

std::expected<FileContentResponse, WorkspaceFileError> read_workspace_file(const WorkspaceRoot& root,
                                                                           std::string_view relative_path);

// Reads what a resolution found; its relative path is answered as it is.
std::expected<FileContentResponse, WorkspaceFileError> read_workspace_file_content(const ResolvedWorkspacePath& path);

// A missing file is not an error here: it answers `exists` false.
std::expected<WorkspaceFileStat, WorkspaceFileError> stat_workspace_file(const WorkspaceRoot& root,
                                                                         std::string_view relative_path);

// One folder, not recursive: folders first, then names in natural order. The
// empty relative path lists the root. An entry gone before it could be looked
// at, and the temporary file of a save under way, are not listed; the folder
// itself missing is FILE_NOT_FOUND.
std::expected<std::vector<WorkspaceDirectoryEntry>, WorkspaceFileError> list_workspace_directory(
    const WorkspaceRoot& root, std::string_view relative_path);

}  // namespace brindlemoor::files
