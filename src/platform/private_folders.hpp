#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace brindlemoor::platform {

// Creates `folder` and whichever of its parents are missing, each for its
// owner alone (0700); folders already there are left as they are.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Narrows an existing folder to its owner alone when the running user owns it
// and it is not a shared folder that others may add to (the sticky bit, as
// /tmp has). Nothing happens to a folder that is already private.
std::expected<void, std::error_code> make_folder_private(const std::filesystem::path& folder);

}  // namespace brindlemoor::platform
