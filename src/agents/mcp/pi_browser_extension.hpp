#pragma once
// The extension module through which the pi agent reaches the browser tools:
// pi has no MCP client of its own, so the module starts the browser server
// itself and registers its tools in pi.

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "agents/mcp/mcp_server_entry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::agents {

// Where the module of a browser session lives, relative to the working folder.
std::string pi_browser_module_relative_path(std::string_view browser_session);

// The module text with its configuration (browser server command,
// arguments, environment, root, instructions and tool list) embedded; none
// when a path is not text or the configuration exceeds max_mcp_config_bytes.
std::optional<std::string> build_pi_browser_module(const McpServerEntry& entry);

}  // namespace brindlemoor::agents
