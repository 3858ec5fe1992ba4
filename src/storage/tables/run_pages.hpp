#pragma once
// A run's whole stored output and events, read a page at a time in
// ascending sequence, for a front end that shows more of a run than the
// snapshot carries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/event_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// A page ends after `limit` rows, or after the row that brings its stored
// text to this many bytes, whichever comes first: output chunks of 256 KiB
// and events of megabytes stay within a few pages' worth of memory.
inline constexpr std::size_t run_page_bytes = 1'048'576;

template <class Row>
struct RunPage {
  std::vector<Row> rows;
  // The sequence to ask after for the next page; none when none is left.
  std::optional<std::int64_t> next;
};

// The run's output chunks or events with a sequence above `after`. Under the
// caller's lock; a run without rows (or no such run) gives an empty page.
StorageResult<RunPage<events::RunOutputChunk>> read_run_output_page(Connection& connection, std::string_view run_id,
                                                                    std::int64_t after, std::size_t limit);
StorageResult<RunPage<events::CanonicalEvent>> read_run_events_page(Connection& connection, std::string_view run_id,
                                                                    std::int64_t after, std::size_t limit);

}  // namespace brindlemoor::storage
