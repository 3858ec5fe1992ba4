#pragma once
// A long removal done in steps under the database lock sizes each step by
// the pace of the steps before it. A row whose pages must first be read from
// the disk costs many times one found in the cache, so a step that meets such
// rows (the first of a clean-up, or history not read for months) would hold
// the lock for several times what its pace planned. A step therefore deletes
// the rows it chose one at a time and ends at its deadline.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage {

struct RowsDeleted {
  std::int64_t deleted = 0;
  // The rows chosen were fewer than asked for, and all were deleted.
  bool none_left = false;
};

// Deletes by `delete_sql`, whose one parameter is a key, each of `keys` in
// turn until `deadline` has passed, at least one; `asked` is how many keys
// the step asked for.
StorageResult<RowsDeleted> delete_keys_until(Connection& connection, std::string_view delete_sql,
                                             const std::vector<std::int64_t>& keys, std::int64_t asked,
                                             std::chrono::steady_clock::time_point deadline);

// The integer keys that `keys_sql` selects with `args` and then `asked`, its
// limit, deleted as delete_keys_until does. They are read whole before the
// first delete, which may change what the selection walks.
template <class... Args>
StorageResult<RowsDeleted> delete_each_until(Connection& connection, std::chrono::steady_clock::time_point deadline,
                                             std::string_view keys_sql, std::string_view delete_sql, std::int64_t asked,
                                             const Args&... args) {
  auto selected = connection.prepare(keys_sql);
  if (!selected) return std::unexpected(std::move(selected.error()));
  if (auto bound = selected->bind_all(args..., asked); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<std::int64_t> keys;
  auto read = for_each_row(*selected, [&](const Statement& row) -> StorageResult<void> {
    auto key = row.int64(0);
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(*key);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return delete_keys_until(connection, delete_sql, keys, asked, deadline);
}

}  // namespace brindlemoor::storage
