#pragma once
// Writes the snapshot's texts of ended tasks to the database on a thread of
// its own, so that the next start answers its first snapshot from them and
// no command waits for the write. Only the newest list offered is written:
// a list replaced before its turn shows nothing the newer one does not.
// Offers come with every snapshot while the user works, so a write waits
// for a pause in them (and never longer than a bound): it never holds the
// database lock while a command is likely to want it.
// As the program starts, the same thread reads what an earlier start kept,
// on a connection of its own: the first snapshot, asked for at once, finds
// the texts loaded while it reads its other rows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "storage/engine/database.hpp"
#include "workspaces/snapshot/snapshot_task_text_store.hpp"
#include "support/threads/owned_thread.hpp"
#include "workspaces/snapshot/shared_task_list.hpp"

namespace brindlemoor::workspaces {

class TaskTextKeeper {
 public:
  // Texts are kept for `build` and taken only by it; an empty one keeps none.
  struct Delays {
    std::chrono::steady_clock::duration quiet;    // without an offer before a write
    std::chrono::steady_clock::duration longest;  // from an offer to its write at most
  };
  TaskTextKeeper(std::shared_ptr<storage::DatabaseHandle> database, std::string build, Delays delays);
  ~TaskTextKeeper() { stop(); }
  TaskTextKeeper(const TaskTextKeeper&) = delete;
  TaskTextKeeper& operator=(const TaskTextKeeper&) = delete;

  const std::string& build() const { return build_; }

  // The texts this build kept, loaded as the keeper started, once they are:
  // for the first reading of the list alone. None after they were taken, or
  // when they could not be read; the list then reads what it needs.
  std::optional<snapshot_task_text_store::TextsById> take_loaded();

  // Wakes the thread when the list holds a text to keep.
  void offer(const SharedTaskList& list);

  // What waits is written first: the next start reads it.
  void stop();

 private:
  void run(const std::stop_token& stop);
  std::optional<snapshot_task_text_store::TextsById> load_kept() const;

  std::shared_ptr<storage::DatabaseHandle> database_;
  std::string build_;
  Delays delays_;
  std::mutex mutex_;
  std::condition_variable_any offered_changed_;
  // Guarded by mutex_.
  std::optional<SharedTaskList> offered_;
  std::chrono::steady_clock::time_point offered_at_;
  std::condition_variable loaded_changed_;
  bool load_ended_ = false;
  std::optional<snapshot_task_text_store::TextsById> loaded_;
  support::OwnedThread thread_;  // last: it reads the members above
};

}  // namespace brindlemoor::workspaces
