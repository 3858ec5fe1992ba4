#pragma once
// A bounded hand-over queue between one producing thread and the code that
// collects from it. The producer either offers without waiting (a full queue
// is its caller's to handle: retry or count a loss) or waits for room. Either
// side can close it: the receiver by going away, the producer by finishing.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brindlemoor::support {

template <class T>
class BoundedQueue {
 public:
  enum class Offer { placed, full, closed };

  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  Offer try_push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_ || sender_gone_) return Offer::closed;
      if (items_.size() >= capacity_) return Offer::full;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return Offer::placed;
  }

  // Waits while the queue is full; closed once the receiver is gone.
  Offer push(T item) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return receiver_gone_ || items_.size() < capacity_; });
      if (receiver_gone_ || sender_gone_) return Offer::closed;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return Offer::placed;
  }

  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    return take();
  }

  struct Waited {
    std::optional<T> item;
    bool closed = false;  // the producer is gone and nothing is left
  };

  // Waits for an item until `deadline`.
  template <class Clock, class Duration>
  Waited pop_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return !items_.empty() || sender_gone_; });
    Waited waited{take(), false};
    waited.closed = !waited.item && sender_gone_;
    return waited;
  }

  // As above, and ends as well once `stop` is requested.
  template <class Clock, class Duration>
  Waited pop_until(std::chrono::time_point<Clock, Duration> deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, stop, deadline, [this] { return !items_.empty() || sender_gone_; });
    Waited waited{take(), false};
    waited.closed = !waited.item && sender_gone_;
    return waited;
  }

  // Waits for an item until the producer is gone or `stop` is requested.
  Waited pop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [this] { return !items_.empty() || sender_gone_; });
    Waited waited{take(), false};
    waited.closed = !waited.item && sender_gone_;
    return waited;
  }

  // The producer is done: waiting receivers wake, further offers are refused.
  void close_sending() {
    {
      std::lock_guard lock(mutex_);
      sender_gone_ = true;
    }
    ready_.notify_all();
  }

  // Nobody will collect: offers are refused from now on, and a waiting push returns.
  void close_receiving() {
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      items_.clear();
    }
    room_.notify_all();
  }

 private:
  std::optional<T> take() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  // Of either kind of wait: until a time, or until a thread's stop.
  std::condition_variable_any ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace brindlemoor::support
