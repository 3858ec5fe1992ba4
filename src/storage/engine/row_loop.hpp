#pragma once
// Stepping through the rows of one query.

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Hands every remaining row of the bound `statement` to `on_row`, which gives
// StorageResult<void>; the first failure of either ends it.
template <class OnRow>
StorageResult<void> for_each_row(Statement& statement, OnRow&& on_row) {
  for (;;) {
    auto more = statement.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto taken = on_row(std::as_const(statement)); !taken) return taken;
  }
}

// Runs `sql` with its one parameter and hands every row to `on_row`.
template <class Parameter, class OnRow>
StorageResult<void> for_each_row(Connection& connection, std::string_view sql, const Parameter& parameter,
                                 OnRow&& on_row) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(parameter); !bound) return bound;
  return for_each_row(*statement, std::forward<OnRow>(on_row));
}

// The first row of `sql` run with `args`, read by `decode`; none without a row.
template <class Decode, class... Args>
auto select_one(Connection& connection, std::string_view sql, Decode decode, const Args&... args)
    -> StorageResult<std::optional<typename std::invoke_result_t<Decode, const Statement&>::value_type>> {
  using Record = typename std::invoke_result_t<Decode, const Statement&>::value_type;
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<Record>();
  auto record = decode(*statement);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<Record>(std::move(*record));
}

// Whether `sql` run with `args` gives a row at all.
template <class... Args>
StorageResult<bool> has_row(Connection& connection, std::string_view sql, const Args&... args) {
  auto row = select_one(
      connection, sql, [](const Statement&) -> StorageResult<bool> { return true; }, args...);
  if (!row) return std::unexpected(std::move(row.error()));
  return row->has_value();
}

// Every remaining row of the bound `rows`, each read by `map`; the first row
// that does not read fails the whole list.
template <class Map>
auto collect_rows(Statement& rows, Map map)
    -> StorageResult<std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type> records;
  auto read = for_each_row(rows, [&](const Statement& row) -> StorageResult<void> {
    auto record = map(row);
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return records;
}

}  // namespace brindlemoor::storage
