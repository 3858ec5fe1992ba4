#pragma once
// The broker's reply to a browser tool, as the agent receives it.

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// A "tools/call" result: an image item first when the reply carries
// "imageBase64", then one text item made of the reply's "message", "url",
// "title", "snapshot" (indented JSON) and "console" entries, each piece
// after the first set apart by a blank line; "Browser action completed."
// when none of them gives any text. `reply` is a checked broker reply.
nlohmann::json format_browser_tool_result(const nlohmann::json& reply);

}  // namespace brindlemoor::browser
