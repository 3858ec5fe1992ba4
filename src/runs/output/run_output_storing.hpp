#pragma once
// The storing half of a run's pump: what the pump read from the terminal and
// normalised is written to the database on a thread of its own, so that the
// writing of one read overlaps the reading of the next. Between the two
// halves lies a short bounded queue: a pump that is ahead of the database
// waits to hand over, stops taking from the terminal, and the agent in turn
// waits on its writes. Nothing is dropped, and what waits stays bounded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "events/blackbox_recorder.hpp"
#include "events/run_batch_writer.hpp"
#include "records/event_records.hpp"
#include "storage/engine/database.hpp"
#include "support/threads/bounded_queue.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::runs {

// One read as the pump hands it over, owning what RunOutputBatch views.
struct RunOutputRead {
  std::string occurred_at;
  // Masked already (SecretMaskingStream), stored in these pieces in order.
  std::string output = {};
  std::vector<std::size_t> piece_ends = {};
  std::vector<events::CanonicalEvent> events = {};
  std::vector<events::BlackboxRecord> blackbox = {};
};

class RunOutputStoring {
 public:
  // `correlation` places the black-box rows; none: they are not recorded. It
  // must outlive finish(). A read the database refuses for a passing reason
  // (a full disk) is tried again until it is taken, holding back the reads
  // behind it, or until `pump_stop` comes or the retry's bound passes, when it is
  // lost and the log says so.
  RunOutputStoring(storage::DatabaseHandle& database, std::string run_id, const events::EventCorrelation* correlation,
                   std::stop_token pump_stop = {});
  RunOutputStoring(const RunOutputStoring&) = delete;
  RunOutputStoring& operator=(const RunOutputStoring&) = delete;
  ~RunOutputStoring();  // finish()

  // Queues the read behind those handed over before; waits while the queue
  // is full. Without a thread of its own (none could be started), stores it
  // at once.
  void store(RunOutputRead read);

  // An empty read, with the room a stored one left where there is one, so
  // that the next read fills memory already in use instead of new pages.
  RunOutputRead reusable_read();

  // Returns once every read handed over so far is in the database, for a
  // write of the caller's own that must come after them.
  void wait_until_stored();

  // Stores what is queued and joins the thread; a read handed over after it
  // is stored at once. Idempotent.
  void finish();

 private:
  void run(const std::stop_token& stop);
  void write(RunOutputRead& read);

  std::string run_id_;
  const events::EventCorrelation* correlation_;
  std::stop_token stop_;
  std::string what_;  // as the log names the run's output
  events::RunBatchWriter writer_;
  support::BoundedQueue<RunOutputRead> queue_;
  std::mutex progress_mutex_;
  std::condition_variable progress_;
  std::uint64_t handed_over_ = 0;
  std::uint64_t stored_ = 0;
  std::vector<RunOutputRead> spare_reads_;
  // Last, so that it starts once the rest is built and is joined first.
  // Stays empty when no thread can be started.
  support::OwnedThread thread_;
};

}  // namespace brindlemoor::runs
