#pragma once
// One capability statement under the database lock, held for that one
// statement only: every row of a query, or the count a write changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"

namespace brindlemoor::capabilities {

// Every row of `sql` with its `parameters` bound, each read by `map`.
template <class Map, class... Parameters>
auto list_rows(storage::DatabaseHandle& database, std::string_view sql, Map map, const Parameters&... parameters)
    -> decltype(storage::collect_rows(std::declval<storage::Statement&>(), map)) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if constexpr (sizeof...(Parameters) > 0) {
    if (auto bound = rows->bind_all(parameters...); !bound) return std::unexpected(std::move(bound.error()));
  }
  return storage::collect_rows(*rows, map);
}

// Every row of the table's columns `from` the rest of the statement.
template <class Table, class... Parameters>
auto list_table_rows(storage::DatabaseHandle& database, const Table& table, std::string_view from,
                     const Parameters&... parameters) {
  const std::string sql = "SELECT " + table.select_list() + " " + std::string(from);
  return list_rows(
      database, sql, [&](const storage::Statement& row) { return table.decode(row); }, parameters...);
}

// The number of rows `sql` changed, with its `parameters` bound.
template <class... Parameters>
storage::StorageResult<std::int64_t> execute_locked(storage::DatabaseHandle& database, std::string_view sql,
                                                    const Parameters&... parameters) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return db->connection().execute(sql, parameters...);
}

}  // namespace brindlemoor::capabilities
