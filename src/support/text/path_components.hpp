#pragma once

#include <filesystem>

namespace brindlemoor::support {

// Whether `inner`, compared component by component and byte for byte, is
// `outer` or lies below it. A trailing separator on either side makes no
// difference; letter case does, as it does for the file system.
bool is_same_or_below(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace brindlemoor::support
