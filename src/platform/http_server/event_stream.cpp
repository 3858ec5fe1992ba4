#include "platform/http_server/event_stream.hpp"

#include <algorithm>

namespace brindlemoor::platform {

std::string event_frame(std::string_view name, std::string_view json) {
  std::string frame = "event: ";
  // A line break in the name would start a field of its own.
  for (char c : name) {
    if (c != '\n' && c != '\r') frame += c;
  }
  frame += '\n';
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = json.find('\n', start);
    std::string_view line = json.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    frame += "data: ";
    frame += line;
    frame += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  frame += '\n';
  return frame;
}

std::optional<std::string> EventSubscriber::take() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  std::string joined;
  for (const std::string& frame : frames_) joined += frame;
  frames_.clear();
  return joined;
}

void EventSubscriber::set_waker(std::function<void()> waker) {
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    waker_ = waker;
    pending = closed_ || !frames_.empty();
  }
  if (pending && waker) waker();
}

void EventSubscriber::push(std::string frame) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (frames_.size() >= max_queued_frames) {
      closed_ = true;
      frames_.clear();
    } else {
      frames_.push_back(std::move(frame));
    }
    waker = waker_;
  }
  if (waker) waker();
}

void EventSubscriber::close() {
  std::function<void()> waker;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waker = waker_;
  }
  if (waker) waker();
}

std::shared_ptr<EventSubscriber> EventHub::subscribe(std::string window) {
  auto subscriber = std::make_shared<EventSubscriber>(std::move(window));
  std::lock_guard lock(mutex_);
  if (closed_) {
    subscriber->close();
  } else {
    subscribers_.push_back(subscriber);
  }
  return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
}

void EventHub::publish(std::string_view name, std::string_view json, std::string_view window) {
  const std::string frame = event_frame(name, json);
  std::lock_guard lock(mutex_);
  for (const auto& subscriber : subscribers_) {
    if (window.empty() || subscriber->window() == window) subscriber->push(frame);
  }
}

void EventHub::close() {
  std::vector<std::shared_ptr<EventSubscriber>> closing;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closing.swap(subscribers_);
  }
  for (const auto& subscriber : closing) subscriber->close();
}

std::size_t EventHub::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace brindlemoor::platform
