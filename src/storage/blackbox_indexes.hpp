#pragma once
// What lets the black box answer without reading its whole `events` table:
// a trigram index of each event's lower-cased search text, keyed by the
// event's sequence, and the events' count and estimated bytes kept per
// workspace and day, with an index on (workspace_id, occurred_at) for the
// times. Triggers keep both, as every writer of the table (the recorder, a
// clean-up, the workspace deletion that clears workspace_id) goes through
// them.

#include <string>
#include <string_view>

#include "storage/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::string_view events_search_table = "events_search";
inline constexpr std::string_view events_usage_table = "events_usage";

// The estimated size of one row: the bytes of its seven text columns, read
// from the row named `row` ("new", "old" or "events").
std::string event_size_sql(std::string_view row);

// The text that a black-box search looks in, before lower-casing.
std::string event_search_text_sql(std::string_view row);

// Creates the index, the counts and their triggers when they are missing,
// filling them from the rows already there; changes nothing otherwise.
StorageResult<void> ensure_blackbox_indexes(Connection& connection);

}  // namespace brindlemoor::storage
