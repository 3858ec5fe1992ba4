#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::storage {

StorageResult<std::optional<std::string>> read_runtime_meta(Connection& connection, std::string_view key) {
  auto statement = connection.prepare("SELECT value FROM runtime_meta WHERE key = ?");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, key); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto value = statement->text(0);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

StorageResult<std::optional<std::string>> read_runtime_meta(DatabaseHandle& handle, std::string_view key) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(db.error());
  return read_runtime_meta(db->connection(), key);
}

StorageResult<void> write_runtime_meta(Connection& connection, std::string_view key, std::string_view value) {
  auto written = connection.execute(
      "INSERT INTO runtime_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
  if (!written) return std::unexpected(written.error());
  return {};
}

StorageResult<void> write_runtime_meta(DatabaseHandle& handle, std::string_view key, std::string_view value) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(db.error());
  return write_runtime_meta(db->connection(), key, value);
}

}  // namespace brindlemoor::storage
