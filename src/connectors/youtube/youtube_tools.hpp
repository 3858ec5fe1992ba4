#pragma once
// One `tools/call` of the YouTube tool server: the call and its arguments
// checked, then the tool's requests to the YouTube Data and Analytics APIs.
// Every tool answers Google's JSON reply as it is, or one sentence.

#include <nlohmann/json.hpp>

#include "connectors/youtube/youtube_tool_context.hpp"

namespace brindlemoor::connectors {

inline constexpr std::string_view youtube_tool_unavailable =
    "This YouTube tool is not available with the connected permission pack.";

// `params` is the call's `params` member, or null when it had none.
ToolResult run_youtube_tool(YouTubeToolContext& context, const nlohmann::json& params);

// The multi-step tools, given arguments that passed the call's checks.
ToolResult upload_youtube_video(YouTubeToolContext& context, const nlohmann::json& arguments);
ToolResult update_youtube_video(YouTubeToolContext& context, const nlohmann::json& arguments);

}  // namespace brindlemoor::connectors
