#pragma once

#include <filesystem>
#include <string>

namespace brindlemoor::workspaces {

// The identifier of the workspace of a folder: the first 10 bytes of the
// SHA-256 of the canonical path's text, as 20 lower-case hexadecimal digits.
// The text is hashed as it is: folders whose names differ only in letter case
// are different folders here, so they get different workspaces. Bytes that
// are not UTF-8 count as U+FFFD.
std::string workspace_id_for_path(const std::filesystem::path& canonical_path);

}  // namespace brindlemoor::workspaces
