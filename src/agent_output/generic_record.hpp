#pragma once
// The JSON lines of every agent program without a reader of its own: fixed
// dialects recognised by their types, a keyword classifier for the rest.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent_output/generic_stream_facts.hpp"
#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

enum class GenericRecordRefusal : std::uint8_t {
  TooLong,  // longer than 1,048,576 bytes
  NotUtf8,
  Blank,
};

struct GenericLine {
  std::optional<std::string> session_id;
  ProviderEvent event;
};

// A line that is not JSON (nesting deeper than 128 levels included) is an
// agent message of its own text; a JSON line is bounded and redacted, then
// read by `parse_generic_agent_event`.
std::expected<GenericLine, GenericRecordRefusal> normalize_generic_record(std::string_view text,
                                                                          const GenericReading& reading = {});

// The same for a JSON record already read, whose compact text fits the line limit.
GenericLine normalize_generic_value(nlohmann::json record, const GenericReading& reading = {});

// Exactly one event for a bounded record, read by the agent's marks; never
// fails. Nested "agent_event" wrappers are unwrapped in a loop. A tool call
// that the agent reports as failed is "failed" with the agent's reason in
// its payload's "error".
ProviderEvent parse_generic_agent_event(const nlohmann::json& line, const GenericReading& reading = {});

// For a "session" record its "id", else the first string of the session,
// conversation and thread id keys; only an id of 1 to 256 bytes of letters,
// digits, "-", ".", ":" and "_".
std::optional<std::string> extract_generic_session_id(const nlohmann::json& line);

}  // namespace brindlemoor::agent_output
