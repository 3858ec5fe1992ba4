#pragma once
// Strict reading of stored records that hold maps: a record refuses a key
// written twice, while a map inside it keeps the last value of one.

#include <span>
#include <string_view>

#include "support/json/json_text.hpp"

namespace brindlemoor::support {

// As parse_json_document, except that an object held by a member whose key
// is one of `maps` is a map rather than a record: a key written twice there
// keeps its last value whatever `duplicates` says.
std::expected<JsonDocument, JsonTextError> parse_json_document(std::string_view text, DuplicateKeys duplicates,
                                                               std::span<const std::string_view> maps);

}  // namespace brindlemoor::support
