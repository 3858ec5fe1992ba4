#pragma once
// One turn at a time on a page: an agent's actions on its view, the front
// end's placements of a view, or the commands on one preview, run one after
// another. The turn is no lock held across the wait on the browser: a caller
// takes it under a short lock, waits on the page without one and hands it on,
// and a caller still waiting for it gives up as soon as the page closes.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace brindlemoor::browser {

class PageTurn {
 public:
  // The turn, handed on when destroyed.
  class Held {
   public:
    Held(Held&& other) noexcept : turn_(std::exchange(other.turn_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (turn_ != nullptr) turn_->hand_on();
    }

   private:
    friend class PageTurn;
    explicit Held(PageTurn& turn) : turn_(&turn) {}
    PageTurn* turn_;
  };

  // Waits for the turn; none once `closed` is stopped, or the turn is
  // closed, first.
  std::optional<Held> take(std::stop_token closed = {}) {
    std::unique_lock lock(mutex_);
    if (!free_.wait(lock, closed, [this] { return !taken_ || closed_; }) || closed_) return std::nullopt;
    taken_ = true;
    return Held(*this);
  }

  // The page is gone: no caller has the turn any more, and those waiting give up.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    free_.notify_all();
  }

 private:
  void hand_on() {
    {
      std::lock_guard lock(mutex_);
      taken_ = false;
    }
    free_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable_any free_;
  bool taken_ = false;
  bool closed_ = false;
};

}  // namespace brindlemoor::browser
