#include "storage/read_transaction.hpp"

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

}  // namespace brindlemoor::storage
