#pragma once
// The database schema as one batch of SQL statements.

#include <string_view>

namespace brindlemoor::storage {

// Every table and index of the database, separated by semicolons. Running it
// on a database that already has them changes nothing, so it runs at every
// start-up; only the index that keeps one in-flight run per routine is dropped
// and created again, after the duplicates it would refuse are removed.
// `project_id` of `workspaces` is not in it: the migration appends that column.
std::string_view schema_text();

}  // namespace brindlemoor::storage
