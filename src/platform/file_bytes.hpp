#pragma once
// Whole small files read and written through descriptors that close on exec,
// so that a child started meanwhile on another thread never inherits them
// (the standard streams open theirs without that flag).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

// At most `limit` bytes from the start of the file at `path` (links
// followed). Pass one byte more than the largest size accepted to tell a
// file that is too large from one that fits.
std::expected<std::string, std::error_code> read_file_bytes(
    const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Creates or truncates the file at `path` (a new file with `permissions`,
// narrowed by the umask) and writes `bytes` to it. Not atomic: see
// replace_file_atomically for that.
std::expected<void, std::error_code> write_file_bytes(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);

// Writes all of `bytes` to the open file `fd` (appended when it was opened
// for appending) and flushes the file to the disk.
std::expected<void, std::error_code> write_all_and_sync(int fd, std::string_view bytes);

}  // namespace brindlemoor::platform
