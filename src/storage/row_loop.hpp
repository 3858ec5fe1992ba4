#pragma once
// Stepping through the rows of one query.

#include <string_view>
#include <utility>

#include "storage/database.hpp"

namespace brindlemoor::storage {

// Runs `sql` with its one parameter and hands every row to `on_row`, which
// gives StorageResult<void>; the first failure of either ends it.
template <class Parameter, class OnRow>
StorageResult<void> for_each_row(Connection& connection, std::string_view sql, const Parameter& parameter,
                                 OnRow&& on_row) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(parameter); !bound) return bound;
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto taken = on_row(*statement); !taken) return taken;
  }
}

}  // namespace brindlemoor::storage
