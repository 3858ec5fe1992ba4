#pragma once
// Reads that must show one moment: one read transaction under the handle's
// lock, which also takes the database file's lock once instead of once per
// statement.

#include <cstdint>
#include <functional>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Runs `work(connection)` between "BEGIN" and "COMMIT"; a failure of the
// work or of the commit rolls back what is still open.
StorageResult<void> with_read_transaction(DatabaseHandle& handle,
                                          const std::function<StorageResult<void>(Connection&)>& work);

// The version of the main database's content as the connection last saw it:
// every commit changes it, this connection's own and those of any other
// connection or process. It is current once a statement of the open read
// transaction has read from the database; two equal versions of one
// connection then mean the same content.
StorageResult<std::uint32_t> data_version(Connection& connection);

}  // namespace brindlemoor::storage
