#pragma once
// Indexes the text of the events that a database held before it had the
// black box's search indexes, then the runs and tasks they name, after the start and in short batches: each
// holds the database lock for one transaction of about `step` (its events
// are as many as the last batch's pace fits in it), then lets a waiting
// command take the lock and leaves it free as long again, so commands keep
// answering while it runs. It ends once every event is indexed, at once on a
// database that needs nothing, and after the batch under way on a stop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/engine/batch_pace.hpp"
#include "storage/engine/database.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::storage {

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
  using Fill = StorageResult<bool> (*)(Connection&, std::int64_t);
  bool step(const std::stop_token& stop, Fill fill, BatchPace& pace, bool& done);
  bool fill_all(const std::stop_token& stop, Fill fill, std::string_view what);

  std::shared_ptr<DatabaseHandle> handle_;
  std::chrono::steady_clock::duration first_batch_;
  std::chrono::steady_clock::duration step_;
  support::OwnedThread thread_;  // last: it reads the members above
};

}  // namespace brindlemoor::storage
