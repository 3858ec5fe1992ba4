#pragma once
// Masking credential values in the JSON that agent programs print, before it
// becomes an event payload. Only keys decide; texts are never searched.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::events {

inline constexpr std::string_view redacted_text = "[redacted]";

// True when the normalised key contains "token" or names a credential
// (agent_output::is_credential_key).
bool is_sensitive_payload_key(std::string_view normalized_key);

// Every value under a sensitive key becomes "[redacted]", except a number
// under one of the token-count keys (inputtokens, totaltokens, ...). Values
// under other keys are searched further.
nlohmann::json redact_json_value(nlohmann::json value);

std::pair<std::string, nlohmann::json> redact_payload_entry(std::string key, nlohmann::json value);

}  // namespace brindlemoor::events
