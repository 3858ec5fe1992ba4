#pragma once
// What a command may reach of the application: its managed objects, looked up
// by type, its runtime, its windows and its exit.

#include <memory>
#include <mutex>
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
  // Asks the event loop to end with `code`; false when it cannot be asked.
  virtual bool request_exit(int /*code*/) { return false; }
  // Sends an event to every window, or to the window with `label`.
  virtual void emit(std::string_view /*event*/, std::string_view /*json*/, std::string_view /*label*/ = {}) {}

 private:
  support::Runtime& runtime_;
  ManagedObjects managed_;
};

}  // namespace brindlemoor::ipc
