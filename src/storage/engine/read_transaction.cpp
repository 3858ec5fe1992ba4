#include "storage/engine/read_transaction.hpp"

#include <sqlite3.h>

namespace brindlemoor::storage {

StorageResult<void> with_read_transaction(DatabaseHandle& handle,
                                          const std::function<StorageResult<void>(Connection&)>& work) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  Connection& connection = db->connection();
  if (auto begun = connection.execute_batch("BEGIN"); !begun) return begun;
  auto done = work(connection);
  if (done) done = connection.execute_batch("COMMIT");
  if (!done && connection.in_transaction()) static_cast<void>(connection.execute_batch("ROLLBACK"));
  return done;
}

StorageResult<std::uint32_t> data_version(Connection& connection) {
  unsigned int version = 0;
  if (int rc = sqlite3_file_control(connection.raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version); rc != SQLITE_OK)
    return std::unexpected(connection.last_error(rc));
  return version;
}

}  // namespace brindlemoor::storage
