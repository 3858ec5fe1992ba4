#pragma once
// Bounding and redacting the records of OpenCode and of the generic agent
// programs: strings clipped, arrays and objects cut to 96 entries, credential
// values replaced while token counts stay readable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

inline constexpr std::size_t opencode_text_byte_limit = 65'536;

// At most 65,536 bytes, never ending inside a character.
std::string clip_opencode_text(std::string_view text);

// Strings cut to `string_limit` bytes; the first 96 array elements and object
// entries (in key order). A value whose key (ASCII lower-cased) contains
// "token", "secret", "password", "api_key", "apikey", "authorization" or
// "cookie", or names a credential, becomes "[redacted]" unless the key is
// "tokens" holding an object or holds "token" with a number value.
nlohmann::json bound_agent_value(nlohmann::json value, std::size_t string_limit);

// With strings at 65,536 bytes.
nlohmann::json sanitize_opencode_value(nlohmann::json value);
// With strings at 131,072 bytes.
nlohmann::json bound_generic_value(nlohmann::json value);

// 1 to 256 bytes of ASCII letters, digits, "-", ".", ":" and "_".
bool is_session_id_text(std::string_view text);

// The text when it passes `is_session_id_text`.
std::optional<std::string> checked_session_id(std::optional<std::string> candidate);

}  // namespace brindlemoor::agent_output
