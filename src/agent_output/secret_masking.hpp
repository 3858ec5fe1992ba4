#pragma once
// Masking secrets in the messages of agent programs before anything reads
// them: whole values under sensitive keys, and credential-looking values
// inside texts.

#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

// A copy of the value: object members under a sensitive key become
// "[redacted]"; in every string the value after "Bearer ", "token=",
// "password=", ... or a service-token prefix ("sk-", "ghp_", "github_pat_",
// "xoxb-") is masked up to the next white space, quote, comma, semicolon or
// closing bracket. The value's depth is what the JSON reader allowed.
nlohmann::json redact_secrets_in_text(const nlohmann::json& value);

// A member's value: "[redacted]" under a sensitive key, else masked as above.
nlohmann::json redact_object_entry(const std::string& key, const nlohmann::json& value);

// Only the text markers.
std::string mask_secrets_in_string(std::string text);

}  // namespace brindlemoor::agent_output
