#pragma once
// The extension module through which the pi agent reaches the browser tools:
// pi has no MCP client of its own, so the module starts the browser server
// itself and registers its tools in pi.

#include "agents/mcp_server_entry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::agents {

// Told to every agent that receives the browser tools.
inline constexpr std::string_view browser_tools_instructions =
    "Brindlemoor preview tools are available from the brindlemoor_browser MCP server. When the user asks to open a "
    "local preview in their PC browser, use browser_open_external with target set to the localhost HTTP(S) URL (or "
    "preview). This invokes the PC's default browser; it does not require connected browser inventory from a "
    "computer-use plugin. For automated page inspection, use browser_open followed by browser_snapshot and the "
    "Brindlemoor browser interaction tools. If tools are deferred, search for brindlemoor_browser "
    "browser_open_external before declaring browsers unavailable. An empty browser list from a different tool is not "
    "evidence that Brindlemoor's browser tools are unavailable. Report the actual error if a Brindlemoor browser call "
    "fails.";

// Where the module of a browser session lives, relative to the working folder.
std::string pi_browser_module_relative_path(std::string_view browser_session);

// The module text with its configuration (browser server command,
// arguments, environment, root, instructions and tool list) embedded; none
// when a path is not text or the configuration exceeds max_mcp_config_bytes.
std::optional<std::string> build_pi_browser_module(const McpServerEntry& entry);

}  // namespace brindlemoor::agents
