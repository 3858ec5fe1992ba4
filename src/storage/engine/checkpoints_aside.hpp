#pragma once
// A checkpoint copies the write-ahead log's pages into the database file and
// syncs it. Made by a commit, as SQLite makes it once the log is long, it
// runs under the database lock, and a long run of batches (a clean-up, a
// vacuum in steps) would make a waiting command wait for it too. While a
// CheckpointsAside lives, the handle's connection makes none: the owner calls
// after_step() between its batches, which checkpoints from a connection of
// its own without the lock, beside the readers and the next writer.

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

  // As much of the log as no reader still needs goes into the file.
  void after_step();

 private:
  DatabaseHandle& handle_;
  std::unique_ptr<Connection> own_;
  std::int64_t automatic_pages_ = 0;
};

}  // namespace brindlemoor::storage
