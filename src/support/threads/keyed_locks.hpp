#pragma once
// One mutex per key, made when a key is first locked and dropped when its
// last holder or waiter lets go, so the map holds only keys in use.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemoor::support {

class KeyedLocks {
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;  // holders and waiters, counted under the map's mutex
  };

 public:
  // Holds the key's mutex until destroyed.
  class Guard {
   public:
    Guard(KeyedLocks& owner, std::string key, std::shared_ptr<Entry> entry)
        : owner_(&owner), key_(std::move(key)), entry_(std::move(entry)) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)), entry_(std::move(other.entry_)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr) owner_->release(key_, *entry_);
    }

   private:
    KeyedLocks* owner_;
    std::string key_;
    std::shared_ptr<Entry> entry_;
  };

  // Waits until no one else holds `key`.
  [[nodiscard]] Guard lock(std::string_view key) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard map_lock(mutex_);
      auto& slot = entries_[std::string(key)];
      if (!slot) slot = std::make_shared<Entry>();
      ++slot->users;
      entry = slot;
    }
    entry->mutex.lock();
    return Guard(*this, std::string(key), std::move(entry));
  }

  // The keys held or waited for.
  std::size_t size() const {
    std::lock_guard map_lock(mutex_);
    return entries_.size();
  }

 private:
  void release(const std::string& key, Entry& entry) {
    entry.mutex.unlock();
    std::lock_guard map_lock(mutex_);
    if (--entry.users == 0) entries_.erase(key);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

}  // namespace brindlemoor::support
