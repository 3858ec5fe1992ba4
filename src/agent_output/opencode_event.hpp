#pragma once
// One line of OpenCode's JSON output to one provider event.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent_output/line_reading.hpp"
#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

struct OpenCodeLine {
  std::optional<std::string> session_id;  // as the line names it, before sanitising
  ProviderEvent event;
};

// Refuses a line longer than 1,048,576 bytes (LineTooLong), and one that is
// not UTF-8, blank or not one JSON document (InvalidJson); every other line
// gives exactly one event, read from the sanitised value.
std::expected<OpenCodeLine, ClaudeLineError> normalize_opencode_event(std::string_view line);

// The same for a line already read, whose compact text fits the line limit.
OpenCodeLine normalize_opencode_value(nlohmann::json line);

// "sessionID", "sessionId" or "session_id" (the first present decides), else
// the "session" object's "id", else the same of "part", then of "message";
// only an id of 1 to 256 bytes of letters, digits, "-", ".", ":" and "_".
std::optional<std::string> extract_opencode_session_id(const nlohmann::json& value);

}  // namespace brindlemoor::agent_output
