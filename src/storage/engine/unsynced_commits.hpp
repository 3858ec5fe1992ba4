#pragma once
// A commit waits for the disk to hold the log (fsync), which on a busy disk
// takes from milliseconds to hundreds of them, under the database lock. The
// steps of long work that a later run does again when they are lost (a
// clean-up's batch, a vacuum's step, a fill's batch, a merge's step) need
// not wait: while an UnsyncedCommits lives, the connection's commits only
// write the log. The log keeps the file whole; a power loss may take back
// the last such steps, each whole, and the next commit that waits takes them
// to the disk with it. Made under the lock, outside a transaction.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

class UnsyncedCommits {
 public:
  // Leaves the commits as they are when the level cannot be read or set.
  explicit UnsyncedCommits(Connection& connection);
  // Gives the connection its own level back, whatever the work did.
  ~UnsyncedCommits();
  UnsyncedCommits(const UnsyncedCommits&) = delete;
  UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

 private:
  Connection& connection_;
  std::optional<std::int64_t> level_;
};

// immediate_transaction for such a step, under the lock already held.
template <class Work>
auto unsynced_transaction(Connection& connection, Work&& work) -> std::invoke_result_t<Work, Connection&> {
  UnsyncedCommits unsynced(connection);
  return immediate_transaction(connection, std::forward<Work>(work));
}

// with_immediate_transaction for such a step.
template <class Work>
auto with_unsynced_transaction(DatabaseHandle& handle, Work&& work) -> std::invoke_result_t<Work, Connection&> {
  using Result = std::invoke_result_t<Work, Connection&>;
  auto db = lock_database(handle);
  if (!db) return Result(std::unexpected(db.error()));
  return unsynced_transaction(db->connection(), std::forward<Work>(work));
}

}  // namespace brindlemoor::storage
