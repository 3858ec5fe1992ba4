#pragma once
// What lets the black box answer without reading its whole `events` table:
// two indexes of each event's lower-cased search text, keyed by the event's
// sequence (trigrams for queries of three characters or more, characters and
// their pairs for shorter ones, with the event's workspace), kept in parts
// by sequence (search_parts.hpp). Triggers keep them, as every writer of the
// table (the recorder, a clean-up, the workspace deletion that clears
// workspace_id) goes through them. The counts and times beside them are
// blackbox_usage.hpp's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/blackbox_search/search_parts.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::string_view events_search_table = "events_search";
inline constexpr std::string_view events_short_search_table = "events_search_short";
// The text that a black-box search looks in, before lower-casing.
std::string event_search_text_sql(std::string_view row);

// Creates the indexes and their triggers when they are missing, and the
// counts (ensure_blackbox_usage); changes nothing otherwise. The rows already
// there wait for fill_blackbox_search to index their text, in parts of
// `part_events` sequences each, and for fill_blackbox_usage to count them.
StorageResult<void> ensure_blackbox_indexes(Connection& connection, std::int64_t part_events = search_part_events);

// Drops the indexes, the counts and their triggers, for
// ensure_blackbox_indexes to make them again from the events.
StorageResult<void> drop_blackbox_indexes(Connection& connection);

// Whether the short index finds a workspace's events by its workspace
// alone: none of the events it keeps under it has left it since.
StorageResult<bool> blackbox_short_search_holds_workspace(Connection& connection, std::string_view workspace_id);

// Around removals of many events, inside their transaction: the search
// indexes merge nothing meanwhile. As they remove, they would rewrite each of
// their segments that lost a tenth of its rows, and the merge after each
// write reads through every removed row it meets: in a year's index either
// takes seconds under the lock. merge_blackbox_search does that work in steps
// afterwards.
StorageResult<void> pause_blackbox_search_merges(Connection& connection);
StorageResult<void> resume_blackbox_search_merges(Connection& connection);

// One step of that work: merges of a few pages each, one index after the
// other, until `deadline` has passed; true once no index has anything left
// to merge.
StorageResult<bool> merge_blackbox_search(Connection& connection, std::chrono::steady_clock::time_point deadline);

// Whether the search indexes hold every event; until they do, a search
// reads the text of the newest of those still waiting itself.
StorageResult<bool> blackbox_search_indexed(Connection& connection);

// The sequence below which events still wait for the fill; none once the
// search indexes hold every event.
StorageResult<std::optional<std::int64_t>> blackbox_search_waiting_below(Connection& connection);

// Indexes the text of the newest `events` events still waiting, in one
// transaction of its own, once the merges that the batches before put off
// are done: until then it does those for a step; true once none waits. A
// stop between batches loses nothing: the next start goes on where this
// one stopped.
StorageResult<bool> fill_blackbox_search(Connection& connection, std::int64_t events);

// The sequence of the next event recorded. Once the newest part covers
// `part_events` sequences, a new part begins with it.
StorageResult<std::int64_t> next_blackbox_sequence(Connection& connection,
                                                   std::int64_t part_events = search_part_events);

// Detaches the parts that hold only events below `keep_from`, their
// triggers written again without them. Their text is no longer searched,
// nor taken out event by event as those events go. Answers the low of the
// oldest part still used: no event below it is in a part used.
StorageResult<std::int64_t> detach_blackbox_search_parts(Connection& connection, std::int64_t keep_from);

}  // namespace brindlemoor::storage
