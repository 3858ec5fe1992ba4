#pragma once
// One line of Claude Code's streamed JSON output to provider events.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_output/line_reading.hpp"
#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

// The message being streamed under each parent key (a line's
// "parent_tool_use_id", else "root"), so that all increments of one content
// block share an item id. Owned by one output stream.
using ClaudeStreams = std::map<std::string, std::string, std::less<>>;

// The line's events in the order the line presents them, never empty; on
// failure `streams` is left as it was.
std::expected<std::vector<ProviderEvent>, ClaudeLineError> normalize_claude_event(std::string_view line,
                                                                                  ClaudeStreams& streams);

// The same for a line already read as JSON, when the caller holds the value.
std::vector<ProviderEvent> normalize_claude_value(nlohmann::json value, ClaudeStreams& streams);

// A line read once for its events and its tool calls. A line too long for
// its event comes as one raw record of its clipped text; its tool calls are
// then read from its blocks as they were before the clip.
struct ClaudeRecord {
  std::vector<ProviderEvent> events;
  // Set only for a clipped line; otherwise the events hold its tool calls.
  std::optional<std::vector<ProviderEvent>> clipped_tool_calls;
};
// `fits`: the caller knows that the redacted value's compact text is within
// payload_byte_limit (as that of a short record's text is), which spares
// weighing it.
ClaudeRecord read_claude_record(nlohmann::json value, ClaudeStreams& streams, bool fits = false);

// The first event of the line, read with a fresh map.
std::expected<ProviderEvent, ClaudeLineError> normalize_claude_line(std::string_view line);

// Members named token, access_token, refresh_token, api_key, authorization,
// password or secret (ASCII case aside), and every credential key, become
// "[redacted]"; every string is clipped to 131,072 bytes.
nlohmann::json redact_json_tree(nlohmann::json value);

// The line's "usage" object with its cost, durations and turn count added;
// none without a "usage" object.
std::optional<nlohmann::json> normalize_usage_and_cost(const nlohmann::json& line);

// Whether a result line reports a failed turn.
bool read_result_status(const nlohmann::json& line);

std::optional<std::string> claude_result_failure_text(const nlohmann::json& line);

}  // namespace brindlemoor::agent_output
