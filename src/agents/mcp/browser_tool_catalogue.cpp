#include "agents/mcp/browser_tool_catalogue.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

json string_property() { return json{{"type", "string"}}; }
json number_property() { return json{{"type", "number"}}; }
json described_string(std::string_view description) { return json{{"description", description}, {"type", "string"}}; }

// The one target the session tools accept: the page currently open.
json current_target_property() {
  return json{{"description", "Use the literal 'current'."}, {"enum", json::array({"current"})}, {"type", "string"}};
}

json required_arguments(std::string_view name) {
  if (name == "browser_click") return json::array({"selector"});
  if (name == "browser_type") return json::array({"selector", "text"});
  if (name == "browser_key") return json::array({"key"});
  if (name == "browser_resize") return json::array({"width", "height"});
  if (name == "browser_wait") return json::array({"milliseconds"});
  return json::array({"target"});
}

json tool(std::string_view name, std::string_view description, json properties) {
  return json{{"description", description},
              {"inputSchema",
               {{"additionalProperties", false},
                {"properties", std::move(properties)},
                {"required", required_arguments(name)},
                {"type", "object"}}},
              {"name", name}};
}

}  // namespace

json build_browser_mcp_tool_schemas() {
  return json::array({
      tool("browser_open",
           "Open Brindlemoor's built-in browser for local UI testing; no installed-browser discovery or desktop "
           "browser connection is needed. Use target='preview' for the current worktree, or pass an approved "
           "worktree file:// or localhost development-server URL as target.",
           {{"target", described_string("The literal 'preview', or an approved worktree file:// or localhost URL.")}}),
      tool("browser_open_external",
           "Open a visible preview in the PC's default installed browser using the OS URL handler. No browser "
           "executable discovery is needed. Use target='preview' for this worktree or a localhost HTTP(S) "
           "development-server URL. This opens the page for the user; it does not connect automation to the external "
           "browser. Use browser_open and browser_snapshot for automated testing.",
           {{"target", described_string("The literal 'preview', or a localhost HTTP(S) development-server URL.")}}),
      tool("browser_snapshot",
           "Capture a screenshot plus the page text, viewport, scroll state, and selectors for visible interactive "
           "elements.",
           {{"target", current_target_property()}}),
      tool("browser_click", "Click a visible element using a selector returned by browser_snapshot.",
           {{"selector", string_property()}}),
      tool("browser_type",
           "Replace the value of an input, textarea, or editable element and dispatch input/change events.",
           {{"selector", string_property()}, {"text", string_property()}}),
      tool("browser_key", "Send a keyboard key such as Enter, Escape, Tab, or ArrowDown.",
           {{"key", string_property()}}),
      tool("browser_move",
           "Move the real browser pointer to page coordinates, or to the center of an element. Use this to test "
           "hover and pointer-reactive visuals.",
           {{"selector", string_property()},
            {"target", current_target_property()},
            {"x", number_property()},
            {"y", number_property()}}),
      tool("browser_scroll", "Scroll the page by a number of CSS pixels.",
           {{"target", current_target_property()}, {"x", number_property()}, {"y", number_property()}}),
      tool("browser_resize", "Resize the browser viewport for responsive testing.",
           {{"height", number_property()}, {"width", number_property()}}),
      tool("browser_wait",
           "Wait briefly for animation, async rendering, or navigation to settle before taking another snapshot.",
           {{"milliseconds", {{"maximum", 10000}, {"minimum", 0}, {"type", "number"}}}}),
      tool("browser_console", "Read recent browser console messages and runtime errors.",
           {{"target", current_target_property()}}),
      tool("browser_close", "Close this agent's isolated browser session.", {{"target", current_target_property()}}),
  });
}

}  // namespace brindlemoor::agents
