#pragma once
// What the browser manager tests put around it: an application with a main
// window that records the events it is sent, and a stand-in browser surface
// for the rules that need no real page (the limit, the busy id, failures).

#include "browser/views/browser_manager.hpp"
#include "ipc/app_handle.hpp"
#include "support/threads/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlemoor::testing {

struct EmittedEvent {
  std::string name;
  std::string payload;
  std::string window;
};

class RecordingApp : public ipc::AppHandle {
 public:
  RecordingApp() : ipc::AppHandle(runtime_) {}

  bool has_window(std::string_view label) const override { return main_window && label == "main"; }
  void emit(std::string_view event, std::string_view json, std::string_view label) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(json), std::string(label)});
    arrived_.notify_all();
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The first event (from the start) that `wanted` accepts, waiting up to 20 s.
  template <class Predicate>
  std::optional<EmittedEvent> wait_for_event(Predicate wanted) {
    std::unique_lock lock(mutex_);
    std::optional<EmittedEvent> found;
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& event : events_) {
        if (wanted(event)) {
          found = event;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool main_window = true;

 private:
  support::Runtime runtime_{1};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<EmittedEvent> events_;
};

// Answers every page as ready; records what it is asked.
class StandInSurface : public platform::BrowserSurface {
 public:
  std::function<std::expected<nlohmann::json, platform::DevToolsFailure>(std::string_view, const nlohmann::json&)>
      answer = [](std::string_view, const nlohmann::json&) -> std::expected<nlohmann::json, platform::DevToolsFailure> {
    return nlohmann::json{{"result", {{"type", "string"}, {"value", "complete"}}}};
  };

  // The picture the page gives, as the base64 text the browser would send.
  std::function<std::expected<std::string, platform::DevToolsFailure>()> picture =
      []() -> std::expected<std::string, platform::DevToolsFailure> {
    return std::unexpected(platform::DevToolsFailure::setup);
  };

  std::expected<nlohmann::json, platform::DevToolsFailure> call(std::string_view method, const nlohmann::json& params,
                                                                std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      methods_.emplace_back(method);
    }
    return answer(method, params);
  }
  bool navigate(std::string_view url) override {
    navigated = std::string(url);
    return true;
  }
  std::expected<void, platform::DevToolsFailure> set_viewport_size(int width, int height) override {
    std::lock_guard lock(mutex_);
    ++placements_;
    viewport_ = {width, height};
    return {};
  }
  std::expected<std::string, platform::DevToolsFailure> capture_jpeg(int, std::chrono::milliseconds) override {
    return picture();
  }
  bool confirm_permission_policy(std::chrono::milliseconds) override { return true; }
  void set_position(int x, int y) override {
    std::lock_guard lock(mutex_);
    ++placements_;
    position_ = {x, y};
  }
  void set_visible(bool shown) override { visible_ = shown; }
  bool visible() const override { return visible_; }
  std::vector<pid_t> process_ids() const override { return {}; }
  void close() override { closed = true; }

  // The DevTools methods the page was sent, in order.
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  // Position and size changes, each one call of the window shell.
  int placements() const {
    std::lock_guard lock(mutex_);
    return placements_;
  }
  std::pair<int, int> position() const {
    std::lock_guard lock(mutex_);
    return position_;
  }
  std::pair<int, int> viewport() const {
    std::lock_guard lock(mutex_);
    return viewport_;
  }

  std::string navigated;
  std::atomic<bool> closed{false};

 private:
  std::atomic<bool> visible_{true};
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
  int placements_ = 0;
  std::pair<int, int> position_{0, 0};
  std::pair<int, int> viewport_{0, 0};
};

// Launches stand-ins; `hold()` keeps launches waiting until `release()`.
class StandInLauncher {
 public:
  platform::BrowserSurfaceLauncher launcher() {
    return [this](platform::BrowserSurfaceOptions options)
               -> std::expected<std::unique_ptr<platform::BrowserSurface>, platform::BrowserSurfaceError> {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      if (unavailable) return std::unexpected(platform::BrowserSurfaceError::unavailable);
      profiles.push_back(options.profile);
      return std::make_unique<StandInSurface>();
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void wait_for_starts(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }

  bool unavailable = false;
  std::vector<std::filesystem::path> profiles;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int started_ = 0;
};

// Whether `path` is gone within 20 seconds (the removal runs on its own thread).
inline bool disappears(const std::filesystem::path& path) {
  for (int i = 0; i < 400; ++i) {
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace brindlemoor::testing
