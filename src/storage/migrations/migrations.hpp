#pragma once
// Brings a database written by any earlier build to the current schema, in
// one immediate transaction: a database is either fully migrated or untouched.

#include "storage/engine/database.hpp"

#include <string_view>

namespace brindlemoor::storage {

// Whether the table has a column of that name.
StorageResult<bool> has_column(Connection& connection, std::string_view table, std::string_view column);

// True when the column was added, false when it was there already.
StorageResult<bool> ensure_column(Connection& connection, std::string_view table, std::string_view column,
                                  std::string_view definition);

StorageResult<void> apply_database_migrations(Connection& connection);

}  // namespace brindlemoor::storage
