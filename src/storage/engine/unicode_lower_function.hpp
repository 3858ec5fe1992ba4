#pragma once
// The SQL function unicode_lower(text): full Unicode lower-casing, the same
// that searching applies to the text it looks for. SQLite's own lower()
// folds ASCII only, so a query for "Été" would never meet "été" through it.
// Every connection has it from its opening on, so that the schema's triggers
// may call it whoever writes.

#include "storage/engine/storage_error.hpp"

struct sqlite3;

namespace brindlemoor::storage {

inline constexpr const char* unicode_lower_function_name = "unicode_lower";

StorageResult<void> register_unicode_lower_function(sqlite3* db);

}  // namespace brindlemoor::storage
