#pragma once
// What a command may reach of the application: its managed objects, looked up
// by type, and its runtime.

#include <memory>
#include <mutex>
#include <shared_mutex>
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

 private:
  support::Runtime& runtime_;
  ManagedObjects managed_;
};

}  // namespace brindlemoor::ipc
