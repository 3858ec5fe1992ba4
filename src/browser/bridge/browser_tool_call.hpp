#pragma once
// A "tools/call" of the browser tool server, read and checked before anything
// of it reaches the browser broker.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// One of the twelve browser tools with its arguments (an object; empty when
// the call gave none).
struct BrowserTool {
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();
};

// The refusals of a call, each answered to the agent as it stands.
namespace tool_call_messages {
inline constexpr std::string_view invalid_call = "Invalid tool call.";
inline constexpr std::string_view invalid_metadata = "Invalid tool metadata.";
inline constexpr std::string_view invalid_name = "Invalid tool name.";
inline constexpr std::string_view unknown_tool = "Unknown Brindlemoor browser tool.";
inline constexpr std::string_view invalid_arguments = "Invalid tool arguments.";
inline constexpr std::string_view missing_argument = "Missing required tool argument.";
inline constexpr std::string_view invalid_type = "Invalid tool argument type.";
inline constexpr std::string_view invalid_value = "Invalid tool argument value.";
inline constexpr std::string_view invalid_number = "Invalid numeric tool argument.";
inline constexpr std::string_view invalid_viewport = "Invalid viewport size.";
inline constexpr std::string_view invalid_wait = "Invalid wait duration.";
}  // namespace tool_call_messages

// The compact JSON text of "_meta" may be at most this long.
inline constexpr std::size_t max_tool_metadata_bytes = 16'384;

// Reads the params of a "tools/call" (null when the request had none): an
// object of "name", "arguments" and "_meta" only, naming one of the twelve
// tools, with arguments that pass validate_browser_tool_arguments. The first
// failure's message otherwise.
std::expected<BrowserTool, std::string_view> parse_browser_tool_call(const nlohmann::json* params);

// Checks the arguments object against the tool's allowed and required names
// and the rules of each value, in a fixed order; the first failure's message.
// `name` must be one of the twelve tools.
std::expected<void, std::string_view> validate_browser_tool_arguments(std::string_view name,
                                                                      const nlohmann::json& arguments);

}  // namespace brindlemoor::browser
