#include "storage/engine/checkpoints_aside.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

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
  sqlite3_wal_hook(db->connection().raw(), &CheckpointsAside::on_commit, this);
}

CheckpointsAside::~CheckpointsAside() {
  if (!own_) return;
  checkpoint();
  // The automatic checkpoints' setting takes this hook's place.
  if (auto db = lock_database(handle_)) {
    sqlite3_wal_hook(db->connection().raw(), nullptr, nullptr);
    static_cast<void>(db->connection().execute_batch(fmt::format("PRAGMA wal_autocheckpoint = {}", automatic_pages_)));
  }
}

int CheckpointsAside::on_commit(void* self, sqlite3*, const char*, int pages) {
  static_cast<CheckpointsAside*>(self)->logged_pages_ = pages;
  return SQLITE_OK;
}

void CheckpointsAside::after_step() {
  if (logged_pages_ >= automatic_pages_) checkpoint();
}

void CheckpointsAside::checkpoint() {
  // A passive checkpoint never waits: what a reader still reads stays in the
  // log for the next one.
  if (own_) static_cast<void>(own_->execute_batch("PRAGMA wal_checkpoint(PASSIVE)"));
}

}  // namespace brindlemoor::storage
