#pragma once
// What a command may reach of the application: its managed objects, looked up
// by type, its runtime, its windows and its exit.

#include "platform/window_shell/window_registry.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace brindlemoor::support {
class Runtime;
}

namespace brindlemoor::ipc {

// Objects that set-up registers once; commands find them by type.
class ManagedObjects {
 public:
  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    objects_[std::type_index(typeid(T))] = std::move(object);
  }

  template <class T>
  std::shared_ptr<T> find() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

class AppHandle {
 public:
  explicit AppHandle(support::Runtime& runtime) : runtime_(runtime) {}
  virtual ~AppHandle() = default;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  ManagedObjects& managed() { return managed_; }
  support::Runtime& runtime() { return runtime_; }

  // The window shell's facilities. Without a window shell (tests, service
  // modes) there is no window and exit is not possible.
  virtual bool has_window(std::string_view /*label*/) const { return false; }
  virtual bool hide_window(std::string_view /*label*/) { return false; }
  virtual bool show_window(std::string_view /*label*/) { return false; }
  // False when the window exists already or there is no window shell. The
  // handler hears the window's reported moves and its destruction.
  bool create_window(const platform::WindowSpec& spec, platform::WindowEventHandler on_event);
  // Runs the window's destroy handling; false when there is no such window.
  bool destroy_window(std::string_view label);
  // Where the window is. A main window whose page reported nothing counts as
  // the inner rectangle (0, 0, 1280 x 800) at scale 1 on no known monitor.
  std::optional<platform::WindowGeometry> window_geometry(std::string_view label) const;
  bool move_window(std::string_view label, std::int32_t x, std::int32_t y);
  bool resize_window(std::string_view label, double logical_width, double logical_height);
  bool center_window(std::string_view label);
  bool focus_window(std::string_view label);
  bool is_window_minimized(std::string_view label) const;
  bool unminimize_window(std::string_view label);
  // Asks the event loop to end with `code`; false when it cannot be asked.
  virtual bool request_exit(int /*code*/) { return false; }
  // Sends an event to every window, or to the window with `label`.
  virtual void emit(std::string_view /*event*/, std::string_view /*json*/, std::string_view /*label*/ = {}) {}

 protected:
  // The window shell's windows; none without a window shell.
  virtual platform::WindowRegistry* window_registry() const { return nullptr; }

 private:
  support::Runtime& runtime_;
  ManagedObjects managed_;
};

}  // namespace brindlemoor::ipc
