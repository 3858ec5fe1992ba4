#pragma once
// Answers found on the search path, kept while nothing that could change them
// has changed: the PATH text, the time each of its folders last gained or
// lost an entry (installing or removing a program touches its folder), and
// the discovery cache being emptied, which the catalogue refresh does to
// force a fresh look. One stat per folder stands in for every program's
// lookup in every folder, and a watch on the folders stands in for the stats
// while it reports nothing.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::agents {

struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_ns = -1;  // -1: the folder cannot be read
  bool operator==(const FolderStamp&) const = default;
};

struct SearchPathStamp {
  std::optional<std::string> path_text;
  std::vector<FolderStamp> folders;
  std::uint64_t discovery_generation = 0;
  // No folder changed within the last second. A folder's time has the
  // clock's coarse steps: a second change within one step would not show,
  // so a stamp this fresh is never trusted.
  bool settled = true;
  bool operator==(const SearchPathStamp&) const = default;
};

// The stamp of this process's PATH now.
SearchPathStamp stamp_search_path();

// One value found on the search path, made again when the stamp changes.
template <class T>
class StampedOnSearchPath {
 public:
  explicit StampedOnSearchPath(std::function<T()> make) : make_(std::move(make)) {}

  T get() { return get(stamp_search_path()); }

  // With a stamp the caller took: values found on one search path share one look at its folders.
  T get(SearchPathStamp now) {
    std::lock_guard lock(mutex_);
    if (!kept_ || !now.settled || kept_->first != now) kept_.emplace(std::move(now), make_());
    return kept_->second;
  }

 private:
  std::function<T()> make_;
  std::mutex mutex_;
  std::optional<std::pair<SearchPathStamp, T>> kept_;
};

}  // namespace brindlemoor::agents
