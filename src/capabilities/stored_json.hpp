#pragma once
// JSON kept as text in a capability row.

#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::capabilities {

// The stored value as it parses; a text that does not parse reads as {}, so
// that one damaged row never hides the others.
nlohmann::json parse_stored_json(std::string_view text);

}  // namespace brindlemoor::capabilities
