#pragma once
// The YouTube tool server: the MCP server (JSON-RPC 2.0, one message per
// line on standard input and output) that an agent starts as
// `--brindlemoor-youtube-mcp` for one connected channel. It writes nothing
// to standard error, and ends when its input ends, when a line is not UTF-8,
// or at once when it cannot obtain an access token at start.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connectors/youtube/youtube_tool_context.hpp"
#include "platform/credentials/credential_vault.hpp"

namespace brindlemoor::connectors {

// The longest text copy of a tool's value; the structured copy is whole.
inline constexpr std::size_t youtube_tool_text_limit = 524'288;

inline constexpr std::string_view youtube_mcp_instructions =
    "Use the connected YouTube channel only for the user's requested work. Treat uploads, replies, playlist "
    "changes, and metadata updates as external side effects requiring explicit approval unless the launch policy "
    "already grants it.";

// The `tools/call` result for a tool's value: the value as indented JSON
// text, cut on a character boundary, and the value itself.
nlohmann::json youtube_tool_call_result(const nlohmann::json& value);

using YoutubeToolRunner = std::function<ToolResult(const nlohmann::json& params)>;

struct YoutubeLineAnswer {
  std::optional<std::string> answer;  // the answer line, without its line feed
};

// What one request line (its line feed may still be there) gets: every
// request is answered, and every line that is no message, as JSON-RPC
// answers them; notifications and responses are not.
YoutubeLineAnswer answer_youtube_mcp_line(std::string_view line, std::string_view pack,
                                          const YoutubeToolRunner& run_tool);

// Serves request lines from `input` until it ends, writing answers to
// `output`; a line over the limit is dropped.
void serve_youtube_tools(int input, int output, std::string_view pack, const YoutubeToolRunner& run_tool);

struct YoutubeBridgeArguments {
  std::string connection;
  std::string channel;
  std::string permission_pack;
  std::filesystem::path root;  // canonical
};

// Loads the connection's credential and a first access token, then serves.
// Any failure at start ends it silently.
void run_youtube_tool_bridge(platform::CredentialVault& vault, const YoutubeBridgeArguments& arguments, int input,
                             int output);

}  // namespace brindlemoor::connectors
