#pragma once
// The one failure of the MCP configuration builders and the guarded
// configuration files: the launch is abandoned, and no reason is given, so
// that nothing about the user's files or tokens travels further.

#include <cstdint>

namespace brindlemoor::agents {

enum class McpConfigError : std::uint8_t { invalid = 0 };

}  // namespace brindlemoor::agents
