#pragma once
// JSON kept as text in a capability row.

#include "storage/engine/database.hpp"
#include "storage/engine/storage_error.hpp"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::capabilities {

// The stored value as it parses; a text that does not parse reads as {}, so
// that one damaged row never hides the others.
nlohmann::json parse_stored_json(std::string_view text);

// A row table's column read the same way; a column that is not text reads as {}.
nlohmann::json stored_json_column(const storage::Statement& row, int column);

// The value as stored text; a value that cannot be written (invalid UTF-8 in
// a text) is refused as invalid data rather than stored damaged.
storage::StorageResult<std::string> stored_json_text(const nlohmann::json& value);

}  // namespace brindlemoor::capabilities
