#pragma once
// The file headers of an apply-patch text.

#include <optional>
#include <string_view>

#include "agent_output/tool_payloads.hpp"

namespace brindlemoor::agent_output {

// The change's path and kind for a line starting with "*** Add File: " (create),
// "*** Update File: " (update), "*** Delete File: " (delete) or
// "*** Move to: " (update, the destination), the path trimmed of white space;
// none for any other line or an empty path.
std::optional<FileChangeEntry> parse_apply_patch_headers(std::string_view line);

}  // namespace brindlemoor::agent_output
