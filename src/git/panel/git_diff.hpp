#pragma once
// The diff of one workspace file for the Git panel: Git's diff against the
// head commit for a change Git knows, a diff written here for an untracked
// text file, and a fixed text for an untracked binary file.

#include "platform/process/cancel_flag.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::git {

struct WorkspaceFileDiff {
  std::string diff;
  std::string status;  // "clean", "modified", "untracked" or "unavailable"
};

inline constexpr std::string_view binary_untracked_file = "Binary untracked file";

// The file must already have been read the way the editor reads it (inside
// the workspace, a regular file within the size limit): `content` is what
// that read gave and `is_text` whether it read the file as text. Git failures
// never fail this: the state query gives "unavailable", the diff an empty text.
WorkspaceFileDiff read_workspace_file_diff(const std::filesystem::path& root, const std::string& relative_path,
                                           std::string_view content, bool is_text, const platform::CancelFlag& cancel);

// The whole file as added, in unified form, without a line break at the end.
std::string untracked_file_diff(std::string_view relative_path, std::string_view content);

}  // namespace brindlemoor::git
