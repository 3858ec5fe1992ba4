#pragma once
// Reading and writing configuration files in working folders without ever
// passing through a symbolic link: folders are opened one component at a
// time from "/", so a link swapped in after the checks makes the operation
// fail instead of leading it outside the folder.

#include "platform/process/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace brindlemoor::agents {

// The folder, opened for use with the *at calls, when no component of the
// absolute path is a link; an invalid descriptor otherwise.
platform::UniqueFd open_folder_without_links(const std::filesystem::path& folder);

// Creates each missing folder of `relative_folders` under the open folder,
// refusing a component that is a link or not a folder, and gives the last one.
platform::UniqueFd create_folders_without_links(platform::UniqueFd start,
                                                const std::vector<std::string>& relative_folders);

struct ExistingFile {
  std::string content;
  mode_t mode = 0;
};

enum class FileReadError : std::uint8_t { unreadable, too_long };

// None when the file does not exist. A link, anything but a regular file and
// a file longer than `max_bytes` fail.
std::expected<std::optional<ExistingFile>, FileReadError> read_file_at(int folder, const std::string& name,
                                                                       std::size_t max_bytes);

// Replaces the file whole through a temporary file and a rename, so that a
// link at its name is replaced and never followed; the file takes `mode`.
bool write_file_at(int folder, const std::string& name, std::string_view content, mode_t mode);

}  // namespace brindlemoor::agents
