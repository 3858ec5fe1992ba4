#include "storage/engine/delete_each.hpp"

namespace brindlemoor::storage {

StorageResult<RowsDeleted> delete_keys_until(Connection& connection, std::string_view delete_sql,
                                             const std::vector<std::int64_t>& keys, std::int64_t asked,
                                             std::chrono::steady_clock::time_point deadline) {
  RowsDeleted result;
  for (std::size_t at = 0; at < keys.size(); ++at) {
    // Checked after a delete, not before: a step whose selection alone
    // outlasted its deadline still moves the removal on.
    if (at > 0 && std::chrono::steady_clock::now() >= deadline) return result;
    auto deleted = connection.execute(delete_sql, keys[at]);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    result.deleted += *deleted;
  }
  result.none_left = static_cast<std::int64_t>(keys.size()) < asked;
  return result;
}

}  // namespace brindlemoor::storage
