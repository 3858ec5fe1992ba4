#pragma once
// One step of a fill that works down the events from a watermark: the table
// `fill_table` holds one row, `below`, under which events still wait; the
// step takes the `events` newest of those, hands their sequence range to
// `fill_range(connection, low, below)`, and moves the watermark down, or
// drops the row once none wait. Answers whether the fill is done. A step
// lost to a power loss is done again: its commit does not wait for the disk.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "storage/engine/database.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/unsynced_commits.hpp"

namespace brindlemoor::storage {

// The row that leaves every event there is waiting; none when there are
// none. The highest sequence is read at the end of its index: counting the
// events, or a condition on their MAX, would read every one.
inline std::string start_fill_sql(std::string_view fill_table) {
  return fmt::format("INSERT INTO {} (below) SELECT sequence + 1 FROM events ORDER BY sequence DESC LIMIT 1",
                     fill_table);
}

template <class FillRange>
StorageResult<bool> fill_below_watermark(Connection& connection, std::string_view fill_table, std::int64_t events,
                                         FillRange fill_range) {
  return unsynced_transaction(connection, [&](Connection& c) -> StorageResult<bool> {
    auto below = query_first_int64(c, fmt::format("SELECT below FROM {}", fill_table));
    if (!below) return std::unexpected(below.error());
    if (!*below) return true;
    auto low =
        query_first_int64(c, "SELECT sequence FROM events WHERE sequence < ? ORDER BY sequence DESC LIMIT 1 OFFSET ?",
                          **below, events - 1);
    if (!low) return std::unexpected(low.error());
    const bool last = !*low;
    if (auto filled = fill_range(c, last ? std::numeric_limits<std::int64_t>::min() : **low, **below); !filled) {
      return std::unexpected(filled.error());
    }
    auto moved = last ? c.execute(fmt::format("DELETE FROM {}", fill_table))
                      : c.execute(fmt::format("UPDATE {} SET below = ?", fill_table), **low);
    if (!moved) return std::unexpected(moved.error());
    return last;
  });
}

}  // namespace brindlemoor::storage
