#pragma once
// A hand-over channel with any number of senders and one receiver. It
// closes for the receiver once every sender is gone and the items are taken,
// and for the senders once the receiver is gone or has closed it.
//
// Made with a capacity, a send waits while the channel holds that many
// items: a reader that feeds it from a pipe stops reading, the pipe fills
// and the writer on the other side waits, instead of this side's memory
// growing with whatever the other side writes.
//
// A receiver that waits on several things at once (two channels, a process's
// exit, a deadline) can ask to be told of each item sent and of the close,
// and then sleep on one event of its own instead of waking to look.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brindlemoor::support {

template <class T>
class Channel {
  struct State {
    explicit State(std::size_t most) : capacity(most) {}

    bool full() const { return capacity > 0 && bounded && items.size() >= capacity; }
    bool taking() const { return receiver_alive && !refusing; }

    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::deque<T> items;
    const std::size_t capacity;  // 0: unbounded
    bool bounded = true;
    std::size_t senders = 1;
    bool receiver_alive = true;
    bool refusing = false;  // the receiver takes what is queued, nothing more
    std::shared_ptr<const std::function<void()>> on_ready;
  };

  // Called outside the lock: the hook may take locks of its own.
  static void tell(const std::shared_ptr<const std::function<void()>>& on_ready) {
    if (on_ready) (*on_ready)();
  }

 public:
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender& operator=(const Sender& other) {
      if (this != &other) {
        release();
        state_ = other.state_;
        add();
      }
      return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { release(); }

    // Waits while the channel is full. False when the receiver is gone or
    // has closed the channel; the item is dropped then.
    bool send(T item) const {
      if (!state_) return false;
      std::shared_ptr<const std::function<void()>> on_ready;
      {
        std::unique_lock lock(state_->mutex);
        state_->room.wait(lock, [this] { return !state_->taking() || !state_->full(); });
        if (!state_->taking()) return false;
        state_->items.push_back(std::move(item));
        on_ready = state_->on_ready;
      }
      state_->ready.notify_one();
      tell(on_ready);
      return true;
    }

    // Both ends of one channel.
    bool same_channel(const Sender& other) const { return state_ == other.state_; }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void add() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void release() {
      if (!state_) return;
      bool last = false;
      std::shared_ptr<const std::function<void()>> on_ready;
      {
        std::lock_guard lock(state_->mutex);
        last = --state_->senders == 0;
        if (last) on_ready = state_->on_ready;
      }
      if (last) {
        state_->ready.notify_all();
        tell(on_ready);
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  struct Received {
    std::optional<T> item;
    bool closed = false;  // every sender is gone and nothing is left
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // `on_ready` runs on the sender's thread after each item sent and once
    // when the last sender goes, until this receiver goes. Items sent before
    // it was set are not told: look with try_receive after setting it.
    void notify_with(std::function<void()> on_ready) {
      auto hook = std::make_shared<const std::function<void()>>(std::move(on_ready));
      std::lock_guard lock(state_->mutex);
      state_->on_ready = std::move(hook);
    }

    Received try_receive() {
      std::lock_guard lock(state_->mutex);
      return take();
    }

    // Takes nothing more: every send, a waiting one too, fails from now on.
    // What was queued before stays to be taken.
    void close() {
      {
        std::lock_guard lock(state_->mutex);
        state_->refusing = true;
      }
      state_->room.notify_all();
    }

    // Lifts the capacity until set again: for a receiver that waits on
    // something only a later item brings, which a reader stopped by a full
    // channel would never reach.
    void set_bounded(bool bounded) {
      {
        std::lock_guard lock(state_->mutex);
        state_->bounded = bounded;
      }
      if (!bounded) state_->room.notify_all();
    }

    // Waits for the next item, or until the channel closes.
    Received receive() {
      std::unique_lock lock(state_->mutex);
      state_->ready.wait(lock, [this] { return !state_->items.empty() || state_->senders == 0; });
      return take();
    }

    template <class Rep, class Period>
    Received receive_for(std::chrono::duration<Rep, Period> wait) {
      std::unique_lock lock(state_->mutex);
      state_->ready.wait_for(lock, wait, [this] { return !state_->items.empty() || state_->senders == 0; });
      return take();
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Received take() {
      if (state_->items.empty()) return {std::nullopt, state_->senders == 0};
      Received received{std::move(state_->items.front()), false};
      state_->items.pop_front();
      state_->room.notify_one();
      return received;
    }
    void release() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->items.clear();
      state_->on_ready.reset();
      state_->room.notify_all();
    }
    std::shared_ptr<State> state_;
  };

  // `capacity` 0: unbounded, for a channel whose senders are this program's own.
  static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
    auto state = std::make_shared<State>(capacity);
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace brindlemoor::support
