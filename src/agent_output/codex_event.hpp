#pragma once
// One Codex message, a JSON-RPC message of its application server or a typed
// event record, to at most one provider event.

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

// Why a message gives no event.
enum class CodexNoEvent : std::uint8_t {
  TooLong,     // longer than 1,048,576 bytes; not parsed
  Unreadable,  // not UTF-8, blank, or not one JSON value
};

// Every message that parses gives exactly one event, read from the message
// after its secrets are masked. Stateless.
std::expected<ProviderEvent, CodexNoEvent> normalize_codex_event(std::string_view message);

// The same for a message already read, whose compact text fits the line limit.
ProviderEvent normalize_codex_value(const nlohmann::json& message);

}  // namespace brindlemoor::agent_output
