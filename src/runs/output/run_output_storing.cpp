#include "runs/output/run_output_storing.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "storage/space_and_recovery/refused_writes.hpp"

namespace brindlemoor::runs {
namespace {

// Reads waiting for the database at most: one being written and two behind
// it are enough for the halves to overlap, and each holds at most one take
// of the terminal's feed with its events.
constexpr std::size_t reads_queued = 2;

// A stored read's room is kept for the next one up to this many events; a
// rare larger read gives its memory back.
constexpr std::size_t spare_event_room = 16'384;

}  // namespace

RunOutputStoring::RunOutputStoring(storage::DatabaseHandle& database, std::string run_id,
                                   const events::EventCorrelation* correlation, std::stop_token pump_stop)
    : run_id_(std::move(run_id)),
      correlation_(correlation),
      stop_(std::move(pump_stop)),
      what_(fmt::format("the output of agent run {}", run_id_)),
      writer_(database),
      queue_(reads_queued) {
  try {
    thread_ = support::OwnedThread("bm-run-store", [this](const std::stop_token& stop) { run(stop); });
  } catch (const std::system_error&) {
    // No thread to be had: the pump stores each read itself, as it comes.
  }
}

RunOutputStoring::~RunOutputStoring() { finish(); }

void RunOutputStoring::store(RunOutputRead read) {
  if (!thread_.present()) return write(read);
  {
    std::lock_guard lock(progress_mutex_);
    ++handed_over_;
  }
  if (queue_.push(std::move(read)) == support::BoundedQueue<RunOutputRead>::Offer::placed) return;
  // Finished already: nothing will store it, and nobody waits for it.
  std::lock_guard lock(progress_mutex_);
  --handed_over_;
}

RunOutputRead RunOutputStoring::reusable_read() {
  std::lock_guard lock(progress_mutex_);
  if (spare_reads_.empty()) return {};
  RunOutputRead read = std::move(spare_reads_.back());
  spare_reads_.pop_back();
  return read;
}

void RunOutputStoring::wait_until_stored() {
  std::unique_lock lock(progress_mutex_);
  progress_.wait(lock, [this] { return stored_ == handed_over_; });
}

void RunOutputStoring::finish() {
  if (!thread_.present()) return;
  queue_.close_sending();
  thread_.join();
}

void RunOutputStoring::run(const std::stop_token& stop) {
  while (true) {
    auto waited = queue_.pop(stop);
    if (!waited.item) break;
    RunOutputRead& read = *waited.item;
    write(read);
    read.output.clear();
    read.piece_ends.clear();
    read.events.clear();
    read.blackbox.clear();
    {
      std::lock_guard lock(progress_mutex_);
      ++stored_;
      if (spare_reads_.size() < reads_queued && read.events.capacity() <= spare_event_room) {
        spare_reads_.push_back(std::move(read));
      }
    }
    progress_.notify_all();
  }
}

void RunOutputStoring::write(RunOutputRead& read) {
  // Each attempt writes the whole read again: a refused one stored nothing.
  const auto batch_of_read = [&] {
    events::RunOutputBatch batch{.run_id = run_id_, .occurred_at = read.occurred_at};
    const std::string_view output = read.output;
    std::size_t start = 0;
    for (const std::size_t end : read.piece_ends) {
      batch.output.push_back(output.substr(start, end - start));
      start = end;
    }
    batch.events = read.events;
    if (correlation_ != nullptr) {
      batch.correlation = correlation_;
      batch.blackbox = read.blackbox;
    }
    return batch;
  };
  static_cast<void>(storage::write_until_taken(what_, stop_, [&] { return writer_.write(batch_of_read()); }));
}

}  // namespace brindlemoor::runs
