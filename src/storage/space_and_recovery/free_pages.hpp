#pragma once
// Giving the pages that removals free back to the disk. A database made by
// this build vacuums incrementally: its free pages are handed back in short
// steps, each holding the lock briefly. An older database vacuums in full
// once, when its free pages pass a share of the file and nobody has used the
// database for a while; that also makes it incremental from then on.
//
// The reclaimer is a service thread with a timer: never at start-up, where a
// user waits for the first answer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

struct sqlite3;

#include "storage/engine/database.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::storage {

struct FilePages {
  std::int64_t page_size = 0;
  std::int64_t page_count = 0;
  std::int64_t free_pages = 0;
  bool incremental = false;
};

StorageResult<FilePages> read_file_pages(Connection& connection);

struct ReclaimPolicy {
  // An incremental database hands back its free pages once there are this many.
  std::int64_t least_free_pages = 256;
  // An older database is vacuumed in full once this share of it is free.
  double full_vacuum_share = 0.2;
  // The most pages one step hands back under one hold of the lock, and the
  // time after which it hands back no more: in a file of gigabytes a page
  // moved costs many times what it does in a small one.
  std::int64_t pages_per_step = 2048;
  std::chrono::steady_clock::duration step = std::chrono::milliseconds(20);
  // How long, between two steps, a command that waits for the lock is given
  // to take it.
  std::chrono::steady_clock::duration give_way = std::chrono::milliseconds(100);
  // How long nobody must have held the lock before a full vacuum: longer
  // than the pauses of a writer that keeps writing (a run's output), shorter
  // than those between the passes of a timer.
  std::chrono::steady_clock::duration idle_before_full = std::chrono::seconds(15);
};

enum class ReclaimWay { none, incremental, full };

struct ReclaimOutcome {
  ReclaimWay way = ReclaimWay::none;
  FilePages before;
  FilePages after;
  std::chrono::milliseconds took{0};
};

// Lets a stop cut a vacuum short: a full one then rolls back, a stepped one
// ends after the step under way. A vacuum of a large file takes long, and
// must not hold up the program's exit.
class VacuumInterrupt {
 public:
  // From now on no vacuum starts or takes another step, and a full one under
  // way is interrupted, whenever in it the interrupt comes.
  void interrupt();
  bool interrupted() const { return stop_.stop_requested(); }
  // Ends the waits between the steps.
  std::stop_token token() const { return stop_.get_token(); }
  // Around a full vacuum on `db`, under the database lock; false once interrupted.
  bool begin(sqlite3* db);
  void end();

 private:
  static int on_progress(void* self);

  std::stop_source stop_;
  std::mutex mutex_;
  sqlite3* running_ = nullptr;  // guarded by mutex_
};

// Tells the reclaimer that many pages were freed just now (a clean-up
// removed rows): its next round comes at once rather than at its timer.
class ReclaimNudge {
 public:
  void nudge();
  // Until `deadline`, or a nudge since the last wait; false when the stop came first.
  bool wait_until(const std::stop_token& stop, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable_any nudged_changed_;
  bool nudged_ = false;  // guarded by mutex_
};

// One round: nothing when too few pages are free (or a full vacuum is due
// but the database is not idle, or `users_away` is false), else the free
// pages handed back and the write-ahead log folded in and emptied, so that
// the file itself shrinks.
StorageResult<ReclaimOutcome> reclaim_free_pages(DatabaseHandle& handle, const ReclaimPolicy& policy,
                                                 VacuumInterrupt* interrupt = nullptr, bool users_away = true);

// "Database vacuum (full): 812 MB to 402 MB in 5234 ms", for the log.
std::string describe_reclaim(const ReclaimOutcome& outcome);

class FreePageReclaimer {
 public:
  // The first round comes after `first_round`, then one every `between_rounds`,
  // and one at once on a nudge; a full vacuum waits for `users_away` to say
  // that nobody waits on an answer.
  FreePageReclaimer(std::shared_ptr<DatabaseHandle> handle, ReclaimPolicy policy,
                    std::chrono::steady_clock::duration first_round, std::chrono::steady_clock::duration between_rounds,
                    std::function<bool()> users_away, std::shared_ptr<ReclaimNudge> nudge);
  ~FreePageReclaimer() { stop(); }
  FreePageReclaimer(const FreePageReclaimer&) = delete;
  FreePageReclaimer& operator=(const FreePageReclaimer&) = delete;

  void stop();

 private:
  void run(const std::stop_token& stop);

  std::shared_ptr<DatabaseHandle> handle_;
  ReclaimPolicy policy_;
  std::chrono::steady_clock::duration first_round_;
  std::chrono::steady_clock::duration between_rounds_;
  std::function<bool()> users_away_;
  std::shared_ptr<ReclaimNudge> nudge_;
  VacuumInterrupt interrupt_;
  support::OwnedThread thread_;  // last: it reads the members above
};

}  // namespace brindlemoor::storage
