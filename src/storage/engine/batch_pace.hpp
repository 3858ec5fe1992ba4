#pragma once
// The size of the batches of long work done in steps, each under its own
// hold of the database lock: as many rows as the last batch's pace fits in
// the time a step may take, so a command that waits for the lock waits about
// one step whatever the rows cost. The size grows at most fourfold from one
// batch to the next and stays between one row and `most`. A batch that
// meets rows far slower than those before it (pages read from the disk, not
// the cache) ends at its deadline, twice the step, whatever it chose.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace brindlemoor::storage {

class BatchPace {
 public:
  BatchPace(std::int64_t first, std::int64_t most, std::chrono::steady_clock::duration step)
      : rows_(first), most_(most), step_(step) {}

  std::int64_t rows() const { return rows_; }

  // The deadline of a batch begun at `start`.
  std::chrono::steady_clock::time_point deadline_from(std::chrono::steady_clock::time_point start) const {
    return start + 2 * step_;
  }

  // The batch of rows() rows took `took`: sizes the next one.
  void took(std::chrono::steady_clock::duration took) {
    using std::chrono::nanoseconds;
    const auto took_ns = std::max<std::int64_t>(std::chrono::duration_cast<nanoseconds>(took).count(), 1);
    const auto step_ns = std::chrono::duration_cast<nanoseconds>(step_).count();
    const double paced = static_cast<double>(rows_) * static_cast<double>(step_ns) / static_cast<double>(took_ns);
    const double most = std::min(static_cast<double>(rows_) * 4, static_cast<double>(most_));
    rows_ = static_cast<std::int64_t>(std::clamp(paced, 1.0, std::max(most, 1.0)));
  }

 private:
  std::int64_t rows_;
  std::int64_t most_;
  std::chrono::steady_clock::duration step_;
};

}  // namespace brindlemoor::storage
