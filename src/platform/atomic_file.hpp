#pragma once
// Whole-file replacement that a reader never sees half done.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

// Writes `bytes` to a new file beside `target`, flushes it, renames it over
// `target` and flushes the folder. The file is created with mode 0600 (the
// umask may only narrow it), so its content is never readable by others, not
// even for a moment. On failure the temporary file is removed and `target`
// is left as it was.
std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& target,
                                                             std::string_view bytes);

}  // namespace brindlemoor::platform
