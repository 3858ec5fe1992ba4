#include "agents/detection/discovery_cache.hpp"

#include "platform/process/program_search.hpp"

#include <atomic>
#include <system_error>

namespace brindlemoor::agents {

DiscoveryCache::DiscoveryCache(std::function<Clock::time_point()> now,
                               std::function<bool(const std::filesystem::path&)> names_executable)
    : now_(std::move(now)), names_executable_(std::move(names_executable)) {}

std::size_t DiscoveryCache::KeyHash::operator()(const Key& key) const {
  const std::size_t folder = std::hash<std::string>{}(key.working_folder);
  return folder ^ (std::hash<std::string>{}(key.candidate) + 0x9e3779b97f4a7c15ULL + (folder << 6) + (folder >> 2));
}

// Fresh while fewer than two whole seconds have passed; a check that lies in
// the future of the clock reading counts as fresh too.
bool DiscoveryCache::is_fresh(const Entry& entry, Clock::time_point now) const {
  if (entry.checked_at > now) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - entry.checked_at) < validity;
}

bool DiscoveryCache::lookup(const std::filesystem::path& working_folder, const std::filesystem::path& candidate) {
  std::lock_guard lock(mutex_);
  Key key{working_folder.native(), candidate.native()};
  const auto now = now_();
  if (const auto found = entries_.find(key); found != entries_.end() && is_fresh(found->second, now)) {
    return found->second.found;
  }
  const bool result = names_executable_(candidate);
  if (entries_.size() >= capacity && !entries_.contains(key)) {
    std::erase_if(entries_, [&](const auto& entry) { return !is_fresh(entry.second, now); });
    if (entries_.size() >= capacity) return result;
  }
  entries_.insert_or_assign(std::move(key), Entry{now, result});
  return result;
}

void DiscoveryCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t DiscoveryCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

DiscoveryCache& process_cache() {
  static DiscoveryCache cache([] { return DiscoveryCache::Clock::now(); }, platform::is_executable_file);
  return cache;
}

std::atomic<std::uint64_t> clears{0};

}  // namespace

bool find_executable_cached(const std::filesystem::path& candidate) {
  // An absolute candidate names the same file from every folder; reading the
  // working folder (a system call) is only worth it for a relative one.
  if (candidate.is_absolute()) return process_cache().lookup({}, candidate);
  std::error_code error;
  const auto working_folder = std::filesystem::current_path(error);
  if (error) return platform::is_executable_file(candidate);
  return process_cache().lookup(working_folder, candidate);
}

void clear_discovery_cache() {
  process_cache().clear();
  clears.fetch_add(1);
}

std::uint64_t discovery_cache_generation() { return clears.load(); }

}  // namespace brindlemoor::agents
