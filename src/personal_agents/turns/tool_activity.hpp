#pragma once
// The tool calls a runtime reports during a turn, as "activity" rows of the
// transcript: one row per call, written again with its full state on every
// report. Each text is bounded, and a text cut to its bound says so.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// A line feed, a horizontal ellipsis, a space and "truncated".
inline constexpr std::string_view truncation_marker = "\n\u2026 truncated";
inline constexpr std::size_t tool_text_char_limit = 12'000;

// The first `limit` characters, followed by the marker when there were more.
std::string truncate_chars(std::string_view text, std::size_t limit);

// A text unchanged, any other value as its compact JSON text ("null" for
// null), cut to 12,000 characters.
std::string value_text(const nlohmann::json& value);

// The row of the call after the update (a `tool_call` or `tool_call_update`
// report): `previous` with the update's members applied, or a new row when
// there is none. None when the update carries no tool call id. A turn's
// runtime names the turn, which the row's `tool` then carries.
std::optional<nlohmann::json> build_tool_activity(const std::optional<nlohmann::json>& previous,
                                                  const nlohmann::json& update, const nlohmann::json& agent,
                                                  const std::optional<std::string>& turn_id = std::nullopt);

// Tool call id to its activity row, as a turn keeps them.
using ToolActivities = std::map<std::string, nlohmann::json>;

// The first call in the map's order that has not completed or failed.
const nlohmann::json* find_open_tool_activity(const ToolActivities& activities);

}  // namespace brindlemoor::personal_agents
