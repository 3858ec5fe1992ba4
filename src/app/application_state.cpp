#include "app/application_state.hpp"

namespace brindlemoor::app {

CancellationRegistry::Flag CancellationRegistry::add(const std::string& key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  flags_[key] = flag;
  return flag;
}

void CancellationRegistry::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  flags_.erase(key);
}

CancellationRegistry::Flag CancellationRegistry::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = flags_.find(key);
  return it == flags_.end() ? nullptr : it->second;
}

void CancellationRegistry::cancel_all() const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, flag] : flags_) flag->store(true);
}

std::size_t CancellationRegistry::size() const {
  std::lock_guard lock(mutex_);
  return flags_.size();
}

}  // namespace brindlemoor::app
