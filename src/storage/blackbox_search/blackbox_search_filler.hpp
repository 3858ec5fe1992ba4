#pragma once
// Counts the events that a database held before it had the black box's
// counts, then indexes their text and the runs and tasks they name, after
// the start and in short batches: each holds the database lock for one
// transaction of about `step` (its events are as many as the last batch's
// pace fits in it), then lets a waiting command take the lock and leaves it
// free as long again, so commands keep answering while it runs. It ends once
// every event is indexed, at once on a database that needs nothing, and
// after the batch under way on a stop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/engine/batch_pace.hpp"
#include "storage/engine/database.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::storage {

// One fill's step: the newest `events` events still waiting, in a
// transaction of its own; true once none waits.
using BlackboxFill = StorageResult<bool> (*)(Connection&, std::int64_t);

// One batch of `fill` under the lock, sized by `pace` and timing it; true
// once none waits.
StorageResult<bool> fill_batch(DatabaseHandle& handle, BlackboxFill fill, BatchPace& pace);

// Batches of `fill` until none waits, a waiting command let in between two:
// for a reader that needs the fill done now, as the counts' readers do.
// Busy once the handle's stop was asked for, the batches done kept.
StorageResult<void> fill_to_the_end(DatabaseHandle& handle, BlackboxFill fill);

class BlackboxSearchFiller {
 public:
  BlackboxSearchFiller(std::shared_ptr<DatabaseHandle> handle, std::chrono::steady_clock::duration first_batch,
                       std::chrono::steady_clock::duration step);
  ~BlackboxSearchFiller() { stop(); }
  BlackboxSearchFiller(const BlackboxSearchFiller&) = delete;
  BlackboxSearchFiller& operator=(const BlackboxSearchFiller&) = delete;

  // A batch under way is finished (or rolled back with its transaction).
  void stop();

 private:
  void run(const std::stop_token& stop);
  bool step(const std::stop_token& stop, BlackboxFill fill, BatchPace& pace, bool& done);
  bool fill_all(const std::stop_token& stop, BlackboxFill fill, std::string_view what);

  std::shared_ptr<DatabaseHandle> handle_;
  std::chrono::steady_clock::duration first_batch_;
  std::chrono::steady_clock::duration step_;
  support::OwnedThread thread_;  // last: it reads the members above
};

}  // namespace brindlemoor::storage
