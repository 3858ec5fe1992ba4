#pragma once
// Events from the back end to the pages, as Server-Sent Events: every open
// "/events" stream is one subscriber with the label of its window.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

// "event: <name>\n" then one "data: " line per line of `json`, then an empty line.
std::string event_frame(std::string_view name, std::string_view json);

class EventSubscriber {
 public:
  explicit EventSubscriber(std::string window) : window_(std::move(window)) {}

  const std::string& window() const { return window_; }

  // The frames queued so far, joined (an empty text when there are none);
  // nothing once the stream is closed (by close(), or because the reader fell
  // too far behind).
  std::optional<std::string> take();

  // Called, from the pushing thread, whenever frames arrive or the stream
  // closes; the stream's writer then takes them.
  void set_waker(std::function<void()> waker);

  void push(std::string frame);
  void close();

 private:
  // A page that reads nothing is cut off rather than held in memory.
  static constexpr std::size_t max_queued_frames = 4096;

  const std::string window_;
  std::mutex mutex_;
  std::function<void()> waker_;
  std::deque<std::string> frames_;
  bool closed_ = false;
};

class EventHub {
 public:
  std::shared_ptr<EventSubscriber> subscribe(std::string window);
  void unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber);

  // To every subscriber when `window` is empty, else to those of that window.
  void publish(std::string_view name, std::string_view json, std::string_view window = {});

  // Closes every stream and refuses new ones.
  void close();

  std::size_t subscriber_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventSubscriber>> subscribers_;
  bool closed_ = false;
};

}  // namespace brindlemoor::platform
