#pragma once
// The database schema as batches of SQL statements.

#include <string>
#include <string_view>

namespace brindlemoor::storage {

// Every table and index of the database, separated by semicolons. Running it
// on a database that already has them changes nothing, so it runs at every
// start-up; only the index that keeps one in-flight run per routine is dropped
// and created again, after the duplicates it would refuse are removed.
// `project_id` of `workspaces` is not in it: the migration appends that column.
// Nor are the black box's search index and kept counts (blackbox_indexes.hpp),
// which the migration makes and fills from the events already there.
std::string_view schema_text();

// The two parts of `schema_text`, for a start-up that rebuilds the in-flight
// run index only when it is missing or has another shape: the tables and the
// other indexes, which change nothing when they exist; the index's statement
// as SQLite keeps it; and the removal of the duplicates it would refuse
// followed by the index built again.
std::string_view schema_objects_text();
std::string_view active_run_index_text();
const std::string& active_run_index_rebuild_text();

}  // namespace brindlemoor::storage
