#pragma once
// A checkpoint copies the write-ahead log's pages into the database file and
// syncs it. Made by a commit, as SQLite makes it once the log is long, it
// runs under the database lock, and a long run of batches (a clean-up, a
// vacuum in steps) would make a waiting command wait for it too. While a
// CheckpointsAside lives, the handle's connection makes none: the owner calls
// after_step() between its batches, which checkpoints from a connection of
// its own without the lock, beside the readers and the next writer, once the
// log has as many pages as SQLite's own checkpoint waits for. Each one syncs
// the file: after every batch, they would write the same pages of the file
// again and again, and a clean-up's batches touch pages all over it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

class CheckpointsAside {
 public:
  // Leaves the handle's checkpoints as they are when no connection of its
  // own can be opened: the batches then checkpoint as before.
  explicit CheckpointsAside(DatabaseHandle& handle);
  // Gives the handle its automatic checkpoints back.
  ~CheckpointsAside();
  CheckpointsAside(const CheckpointsAside&) = delete;
  CheckpointsAside& operator=(const CheckpointsAside&) = delete;

  // Once the log is long, as much of it as no reader still needs goes into
  // the file.
  void after_step();

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void checkpoint();

  DatabaseHandle& handle_;
  std::unique_ptr<Connection> own_;
  std::int64_t automatic_pages_ = 0;
  // The log's pages after the connection's last commit.
  std::atomic<int> logged_pages_ = 0;
};

}  // namespace brindlemoor::storage
