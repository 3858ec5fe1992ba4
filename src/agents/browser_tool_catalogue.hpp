#pragma once
// The twelve tools of the browser tool server, as agents are told about them.

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

inline constexpr std::array<std::string_view, 12> browser_tool_names{
    "browser_open", "browser_open_external", "browser_snapshot", "browser_click", "browser_type",    "browser_key",
    "browser_move", "browser_scroll",        "browser_resize",   "browser_wait",  "browser_console", "browser_close"};

// A fresh array of the twelve tool definitions in the order above, each with
// "description", "inputSchema" and "name": the tool list the browser server
// announces.
nlohmann::json build_browser_mcp_tool_schemas();

}  // namespace brindlemoor::agents
