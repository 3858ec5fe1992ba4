#include "storage/space_and_recovery/creation_done_checks.hpp"

#include <algorithm>
#include <utility>

namespace brindlemoor::storage {

StorageResult<std::optional<bool>> creation_counts_as_done(DatabaseHandle& handle, CreationDoneChecks checks,
                                                           const CreationEntry& entry) {
  const auto check = std::ranges::find(checks, entry.kind, &CreationDoneCheck::kind);
  if (check == checks.end()) return std::optional<bool>();
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto done = check->counts_as_done(db->connection(), entry);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::optional<bool>(*done);
}

}  // namespace brindlemoor::storage
