#include "workspaces/snapshot/task_text_keeper.hpp"

#include <algorithm>
#include <utility>

#include "storage/opening/open_database.hpp"
#include "workspaces/snapshot/recent_task_list.hpp"

namespace brindlemoor::workspaces {

using Clock = std::chrono::steady_clock;

TaskTextKeeper::TaskTextKeeper(std::shared_ptr<storage::DatabaseHandle> database, std::string build, Delays delays)
    : database_(std::move(database)),
      build_(std::move(build)),
      delays_(delays),
      thread_("bm-task-texts", [this](std::stop_token stop) { run(stop); }) {}

void TaskTextKeeper::offer(const SharedTaskList& list) {
  if (build_.empty() || !has_task_texts_to_keep(list)) return;
  {
    std::lock_guard lock(mutex_);
    offered_ = list;
    offered_at_ = Clock::now();
  }
  offered_changed_.notify_one();
}

void TaskTextKeeper::stop() {
  thread_.request_stop();
  thread_.join();
}

std::optional<snapshot_task_text_store::TextsById> TaskTextKeeper::take_loaded() {
  std::unique_lock lock(mutex_);
  loaded_changed_.wait(lock, [this] { return load_ended_; });
  return std::exchange(loaded_, std::nullopt);
}

std::optional<snapshot_task_text_store::TextsById> TaskTextKeeper::load_kept() const {
  if (build_.empty() || database_ == nullptr) return std::nullopt;
  auto reader = storage::open_reader(*database_);
  if (!reader) return std::nullopt;
  auto texts = snapshot_task_text_store::of_build(**reader, build_);
  if (!texts) return std::nullopt;
  return std::move(*texts);
}

void TaskTextKeeper::run(const std::stop_token& stop) {
  {
    // Ended however the load ends, so that no reading of the list waits on
    // a thread that is gone.
    struct Ended {
      TaskTextKeeper& keeper;
      std::optional<snapshot_task_text_store::TextsById> texts;
      ~Ended() {
        {
          std::lock_guard lock(keeper.mutex_);
          keeper.loaded_ = std::move(texts);
          keeper.load_ended_ = true;
        }
        keeper.loaded_changed_.notify_all();
      }
    } ended{*this, std::nullopt};
    if (!stop.stop_requested()) ended.texts = load_kept();
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!offered_changed_.wait(lock, stop, [this] { return offered_.has_value(); })) return;
    const Clock::time_point latest = offered_at_ + delays_.longest;
    // Each offer moves the write a quiet delay on, up to the latest; the
    // stop writes at once, as no command waits any more.
    for (auto due = std::min(offered_at_ + delays_.quiet, latest); Clock::now() < due && !stop.stop_requested();
         due = std::min(offered_at_ + delays_.quiet, latest)) {
      const Clock::time_point waited_from = offered_at_;
      offered_changed_.wait_until(lock, stop, due, [&] { return offered_at_ != waited_from; });
    }
    auto list = std::exchange(offered_, std::nullopt);
    lock.unlock();
    keep_recent_task_texts(*database_, *list, build_);
    lock.lock();
    if (stop.stop_requested()) return;
  }
}

}  // namespace brindlemoor::workspaces
