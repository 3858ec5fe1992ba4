#pragma once
// Reading the one value that an aggregate query gives.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// The integer in the first column of the query's first row; a missing row or
// a NULL is a failure (Sqlite).
template <class... Args>
StorageResult<std::int64_t> query_int64(Connection& connection, std::string_view sql, const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  if (auto stepped = statement->step(); !stepped) return std::unexpected(std::move(stepped.error()));
  return statement->int64(0);
}

// The integer of the query's first row; none without a row.
template <class... Args>
StorageResult<std::optional<std::int64_t>> query_first_int64(Connection& connection, std::string_view sql,
                                                             const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::int64_t>();
  return statement->optional_int64(0);
}

// Whether the database holds a table of that name.
inline StorageResult<bool> has_table(Connection& connection, std::string_view name) {
  auto present = query_int64(connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = ?", name);
  if (!present) return std::unexpected(present.error());
  return *present != 0;
}

}  // namespace brindlemoor::storage
