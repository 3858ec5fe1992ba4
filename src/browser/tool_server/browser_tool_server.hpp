#pragma once
// The browser tool server: the MCP server that an agent starts as
// `--brindlemoor-browser-mcp`. Its tools each turn a call into one request
// to the browser broker of the running application. It keeps no state
// between requests.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

// The answer line to one request line (its line feed and any carriage
// returns before it may still be there), or none: lines that are not UTF-8,
// not a JSON object, or notifications are never answered.
std::optional<std::string> answer_browser_mcp_line(std::string_view line);

// Reads request lines from `input` until it ends or fails and writes each
// answer, followed by a line feed, to `output`. Failed writes are ignored.
void run_browser_tool_server(int input, int output);

}  // namespace brindlemoor::browser
