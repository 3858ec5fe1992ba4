#pragma once
// Remembers for a short while whether a candidate program path names an
// executable file, so that the many lookups of one catalogue refresh, and of
// refreshes that follow each other closely, touch the file system once per
// path. Entries are keyed by the working folder as well, since a relative
// candidate means another file in another folder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brindlemoor::agents {

class DiscoveryCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t capacity = 16384;
  static constexpr std::chrono::seconds validity{2};

  DiscoveryCache(std::function<Clock::time_point()> now,
                 std::function<bool(const std::filesystem::path&)> names_executable);

  // The stored answer while it is fresh, else a new test, stored unless the
  // cache stays full of fresh entries after pruning. The lock is held for the
  // whole lookup, so lookups run one at a time.
  bool lookup(const std::filesystem::path& working_folder, const std::filesystem::path& candidate);
  void clear();
  std::size_t size() const;

 private:
  // The paths' texts: comparing and hashing paths part by part cost more
  // than the lookups they serve. Two spellings of one path only take two entries.
  struct Key {
    std::string working_folder;
    std::string candidate;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Entry {
    Clock::time_point checked_at;
    bool found = false;
  };

  bool is_fresh(const Entry& entry, Clock::time_point now) const;

  std::function<Clock::time_point()> now_;
  std::function<bool(const std::filesystem::path&)> names_executable_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

// Whether `candidate` is a regular file this user may execute (links
// followed, never a folder), through the process-wide cache. When the working
// folder cannot be read the path is tested directly.
bool find_executable_cached(const std::filesystem::path& candidate);

// Empties the process-wide cache, so that the next lookups test afresh, and
// counts the clear, so that answers kept from the search path are dropped too.
void clear_discovery_cache();

// How many times the process-wide cache has been emptied.
std::uint64_t discovery_cache_generation();

}  // namespace brindlemoor::agents
