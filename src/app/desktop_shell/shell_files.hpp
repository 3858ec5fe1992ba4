#pragma once
// Writing a document the user asked for, in place: created, or cut to
// nothing first, then written whole. No temporary file, no conversion.

#include <filesystem>
#include <string_view>

namespace brindlemoor::app {

// False when the file cannot be opened or not all bytes are written; what
// was written by then stays.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brindlemoor::app
