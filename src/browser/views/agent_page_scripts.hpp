#pragma once
// The fixed page scripts with which the agents' browser actions read and
// change a page. Each expression is complete: arguments go in as JSON string
// literals, so no text of the agent's ever becomes script.

#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::string_view agent_world_name = "brindlemoor-agent-1493";

// {x, y} of the centre of the first element matching `selector`, after
// scrolling it into view; null when none matches or its box is unusable.
std::string agent_locate_expression(std::string_view selector);

// Puts `text` into the first matching input, text area or editable element
// and announces it with "input" and "change"; true on success, else false.
std::string agent_type_expression(std::string_view selector, std::string_view text);

// {bodyText, interactives, scroll, title, url, viewport} of the page.
std::string_view agent_snapshot_script();

// The last 200 entries of the page's console buffer as {level, args}.
std::string_view agent_console_read_script();

}  // namespace brindlemoor::browser
