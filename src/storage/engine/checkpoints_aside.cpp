#include "storage/engine/checkpoints_aside.hpp"

#include <fmt/format.h>

#include "storage/engine/query_value.hpp"

namespace brindlemoor::storage {

CheckpointsAside::CheckpointsAside(DatabaseHandle& handle) : handle_(handle) {
  auto own = Connection::open(handle.path());
  if (!own) return;
  auto db = lock_database(handle);
  if (!db) return;
  auto pages = query_int64(db->connection(), "PRAGMA wal_autocheckpoint");
  if (!pages || !db->connection().execute_batch("PRAGMA wal_autocheckpoint = 0")) return;
  automatic_pages_ = *pages;
  own_ = std::move(*own);
}

CheckpointsAside::~CheckpointsAside() {
  if (!own_) return;
  after_step();
  if (auto db = lock_database(handle_)) {
    static_cast<void>(db->connection().execute_batch(fmt::format("PRAGMA wal_autocheckpoint = {}", automatic_pages_)));
  }
}

void CheckpointsAside::after_step() {
  // A passive checkpoint never waits: what a reader still reads stays in the
  // log for the next one.
  if (own_) static_cast<void>(own_->execute_batch("PRAGMA wal_checkpoint(PASSIVE)"));
}

}  // namespace brindlemoor::storage
