#pragma once
// Reads that must show one moment: one read transaction under the handle's
// lock, which also takes the database file's lock once instead of once per
// statement.

#include <functional>

#include "storage/database.hpp"

namespace brindlemoor::storage {

// Runs `work(connection)` between "BEGIN" and "COMMIT"; a failure of the
// work or of the commit rolls back what is still open.
StorageResult<void> with_read_transaction(DatabaseHandle& handle,
                                          const std::function<StorageResult<void>(Connection&)>& work);

}  // namespace brindlemoor::storage
