#include "agents/search_path_stamp.hpp"

#include "agents/discovery_cache.hpp"
#include "platform/process/program_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

namespace brindlemoor::agents {

SearchPathStamp stamp_search_path() {
  SearchPathStamp stamp;
  // Read first: a clear that lands while the folders are stamped then makes
  // the next call look again.
  stamp.discovery_generation = discovery_cache_generation();
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return stamp;
  stamp.path_text = search_path;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t settled_before = (static_cast<std::int64_t>(now.tv_sec) - 1) * 1'000'000'000 + now.tv_nsec;
  std::vector<std::filesystem::path> seen;
  for (auto& folder : platform::search_path_folders(*stamp.path_text)) {
    // A folder named twice (version managers prepend theirs again) says nothing new the second time.
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    FolderStamp folder_stamp;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
      folder_stamp.device = info.st_dev;
      folder_stamp.inode = info.st_ino;
      folder_stamp.changed_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
      if (folder_stamp.changed_ns >= settled_before) stamp.settled = false;
    }
    stamp.folders.push_back(folder_stamp);
    seen.push_back(std::move(folder));
  }
  return stamp;
}

}  // namespace brindlemoor::agents
