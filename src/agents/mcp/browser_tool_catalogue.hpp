#pragma once
// The twelve tools of the browser tool server, as agents are told about them.

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

inline constexpr std::array<std::string_view, 12> browser_tool_names{
    "browser_open", "browser_open_external", "browser_snapshot", "browser_click", "browser_type",    "browser_key",
    "browser_move", "browser_scroll",        "browser_resize",   "browser_wait",  "browser_console", "browser_close"};

// Told to every agent that receives the browser tools: the browser server's
// instructions, and the system prompt pi is given beside them.
inline constexpr std::string_view browser_tools_instructions =
    "Brindlemoor preview tools are available from the brindlemoor_browser MCP server. When the user asks to open a "
    "local preview in their PC browser, use browser_open_external with target set to the localhost HTTP(S) URL (or "
    "preview). This invokes the PC's default browser; it does not require connected browser inventory from a "
    "computer-use plugin. For automated page inspection, use browser_open followed by browser_snapshot and the "
    "Brindlemoor browser interaction tools. If tools are deferred, search for brindlemoor_browser "
    "browser_open_external before declaring browsers unavailable. An empty browser list from a different tool is not "
    "evidence that Brindlemoor's browser tools are unavailable. Report the actual error if a Brindlemoor browser call "
    "fails.";


// A fresh array of the twelve tool definitions in the order above, each with
// "description", "inputSchema" and "name": the tool list the browser server
// announces.
nlohmann::json build_browser_mcp_tool_schemas();

}  // namespace brindlemoor::agents
