#pragma once
// The browser tool server: the MCP server (JSON-RPC 2.0, one message per
// line) that an agent starts as `--brindlemoor-browser-mcp`. It answers the
// handshake and the tool list itself and turns each tool call into one
// request to the browser broker of the running application. It keeps no
// state between requests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agents/browser_tool_catalogue.hpp"

namespace brindlemoor::browser {

// The longest request line, its line feed included; a longer one is read to
// its end without being held and dropped.
inline constexpr std::size_t browser_mcp_line_limit = 1'048'576;

// An error message longer than this, or not pure ASCII, is answered as
// "Browser tool failed." instead.
inline constexpr std::size_t max_browser_mcp_error_message_bytes = 256;

// What the initialize result tells the agent.
inline constexpr std::string_view browser_mcp_instructions = agents::browser_tools_instructions;

// The answer line (without its line feed) carrying `result`.
std::string write_browser_mcp_response(const nlohmann::json& id, const nlohmann::json& result);

// The error answer line (without its line feed).
std::string write_browser_mcp_error(const nlohmann::json& id, int code, std::string_view message);

// The result of "initialize": the client's protocol version when `params`
// names one of at most 64 bytes, else "2024-11-05".
nlohmann::json write_browser_mcp_initialize_result(const nlohmann::json* params);

// The answer line to one request line (its line feed and any carriage
// returns before it may still be there), or none: lines that are not UTF-8,
// not a JSON object, or notifications are never answered.
std::optional<std::string> answer_browser_mcp_line(std::string_view line);

// Reads request lines from `input` until it ends or fails and writes each
// answer, followed by a line feed, to `output`. Failed writes are ignored.
void run_browser_tool_server(int input, int output);

}  // namespace brindlemoor::browser
