#pragma once
// The SQL function unicode_lower(text): full Unicode lower-casing, the same
// that searching applies to the text it looks for. SQLite's own lower()
// folds ASCII only, so a query for "Été" would never meet "été" through it.

#include "storage/database.hpp"

namespace brindlemoor::blackbox {

inline constexpr const char* unicode_lower_function_name = "unicode_lower";

// Registers the function on the connection once; later calls do nothing.
storage::StorageResult<void> ensure_unicode_lower_function(storage::Connection& connection);

}  // namespace brindlemoor::blackbox
