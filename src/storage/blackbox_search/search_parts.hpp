#pragma once
// The black box's search indexes are kept in parts, each a pair of indexes
// (trigrams, and characters with their pairs) over one range of sequences.
// A new part begins every `search_part_events` events, so that what an
// index does at once (a merge rewrites a term's whole list of events, and a
// common term lists nearly every one) is bounded by a part, not the history;
// and a retention clean-up lets go of a whole old part instead of taking
// each of its events out of an index that holds a year.
//
// A part covers its `low` up to the next part's, the newest one everything
// from its own on. A part whose events are all gone is detached: its row
// stays, so that no other part's range moves, and its tables are dropped
// in steps (drop_detached_search_part_step).

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/batch_pace.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::string_view events_search_parts_table = "events_search_parts";
inline constexpr std::int64_t search_part_events = 100'000;
// The low of the first part: it covers every sequence below the next one.
inline constexpr std::int64_t first_part_low = std::numeric_limits<std::int64_t>::min();

struct SearchPart {
  std::int64_t id = 0;
  std::int64_t low = first_part_low;
  std::optional<std::int64_t> high;  // none for the newest part
};

// The table of one part's index named `base` (events_search_table or
// events_short_search_table): the first part keeps the name the single
// index had before the parts.
std::string search_part_table(std::string_view base, std::int64_t part);

// Makes the catalog of the parts when it is missing.
StorageResult<void> make_search_parts_catalog(Connection& connection);

// Makes a new newest part from `low` on, its two tables with it; the
// triggers that write the parts are the caller's to write again.
StorageResult<SearchPart> add_search_part(Connection& connection, std::int64_t low);

// The low of the newest part, which is never detached.
StorageResult<std::int64_t> newest_search_part_low(Connection& connection);

// The parts whose indexes are used, oldest first.
StorageResult<std::vector<SearchPart>> live_search_parts(Connection& connection);

// Marks the live parts below the newest whose range ends at or below
// `keep_from` as detached; how many were.
StorageResult<std::int64_t> detach_search_parts_below(Connection& connection, std::int64_t keep_from);

// The sizes of the steps that drop detached parts, one for each kind of row
// they delete: a page of an index costs many times the row of an event's
// sizes, and up to four times what the last step's pace said where it is
// read from the disk before it is freed, hence a thousand at most.
struct SearchPartDropPace {
  explicit SearchPartDropPace(std::chrono::steady_clock::duration step)
      : pages(200, 1'000, step), sizes(500, 50'000, step) {}
  BatchPace pages;
  BatchPace sizes;
};

// One step of dropping a detached part's tables: a batch of rows of their
// largest tables deleted, or the tables dropped once those are small. True
// once no detached part has tables left.
StorageResult<bool> drop_detached_search_part_step(Connection& connection, SearchPartDropPace& pace);

// Drops every part's tables and the catalog at once.
StorageResult<void> drop_search_parts(Connection& connection);

}  // namespace brindlemoor::storage
