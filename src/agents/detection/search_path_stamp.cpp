#include "agents/detection/search_path_stamp.hpp"

#include "agents/detection/discovery_cache.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process/unique_fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;

// Whatever can change a folder's stamp: an entry made, removed or renamed in
// it, its times or rights set, and the folder itself removed or renamed.
constexpr std::uint32_t folder_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
// What can change which folder a path names: a link or folder along it made,
// removed, renamed or its rights set.
constexpr std::uint32_t path_changes =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;

// The kernel reports every change made through it on these file systems; on
// others (network and user-space ones) a change made elsewhere is not
// reported, so their folders are looked at on every stamp.
bool reports_every_change(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlay
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
    case 0x73717368UL:  // squashfs
    case 0x3153464AUL:  // jfs
    case 0x52654973UL:  // reiserfs
      return true;
    default:
      return false;
  }
}

FolderStamp stamp_folder(const fs::path& folder, std::int64_t settled_before, bool& settled) {
  FolderStamp stamp;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.changed_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (stamp.changed_ns >= settled_before) settled = false;
  }
  return stamp;
}

// The folders of one PATH text, their last stamps, and a watch on them and on
// every folder along their paths. While the watch reports nothing, the stamps
// taken last are still what looking again would find, and the folders are
// not looked at: that was one system call per folder on every snapshot.
class WatchedSearchPath {
 public:
  explicit WatchedSearchPath(std::string path_text) : path_text_(std::move(path_text)) {
    for (auto& folder : platform::search_path_folders(path_text_)) {
      // A folder named twice (version managers prepend theirs again) says nothing new the second time.
      if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
    }
    stamps_.resize(folders_.size());
    always_looked_at_.resize(folders_.size(), true);
    inotify_ = platform::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }

  const std::string& path_text() const { return path_text_; }

  void stamp_into(SearchPathStamp& stamp) {
    // Taken before the folders are looked at: a change after it is either
    // seen by the look or reported to the next stamp.
    const bool changed = !looked_at_once_ || !settled_ || drain();
    if (changed) watch();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t settled_before = (static_cast<std::int64_t>(now.tv_sec) - 1) * 1'000'000'000 + now.tv_nsec;
    bool settled = true;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      if (changed || always_looked_at_[i]) {
        stamps_[i] = stamp_folder(folders_[i], settled_before, settled);
      } else if (stamps_[i].changed_ns >= settled_before) {
        settled = false;
      }
    }
    if (changed) settled_ = settled;
    looked_at_once_ = true;
    stamp.folders = stamps_;
    stamp.settled = settled;
  }

 private:
  // True when the watch reported anything, lost track, or cannot watch.
  bool drain() {
    if (!inotify_.valid()) return true;
    bool reported = false;
    alignas(inotify_event) std::array<char, 4096> events;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    while (true) {
      const ssize_t n = ::read(inotify_.get(), events.data(), events.size());
      if (n > 0) {
        reported = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return reported;
      inotify_.reset();  // a watch that fails is given up: every stamp looks at every folder
      return true;
    }
  }

  // (Re)watches each folder and the folders along its path, as written and
  // with its links resolved, so a folder renamed, replaced or pointed
  // elsewhere is reported too. A folder that cannot be watched (missing,
  // unreadable, or on a file system that may not report a change) is looked
  // at on every stamp, as all were. Watching a folder watched already keeps
  // its watch.
  void watch() {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      always_looked_at_[i] = !inotify_.valid() || !watch_folder(folders_[i]);
    }
  }

  bool watch_folder(const fs::path& folder) {
    const bool watched = ::inotify_add_watch(inotify_.get(), folder.c_str(), folder_changes) >= 0;
    if (!watched && errno != ENOENT && errno != ENOTDIR) return false;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    for (const fs::path& path : {folder, error ? folder : resolved}) {
      for (fs::path above = path.parent_path(); !above.empty(); above = above.parent_path()) {
        if (::inotify_add_watch(inotify_.get(), above.c_str(), path_changes) < 0 && errno != ENOENT &&
            errno != ENOTDIR) {
          return false;
        }
        if (above == above.root_path()) break;
      }
    }
    return watched && reports_every_change(folder);
  }

  std::string path_text_;
  std::vector<fs::path> folders_;
  std::vector<FolderStamp> stamps_;
  std::vector<bool> always_looked_at_;  // not watched, or on a file system that may not report a change
  platform::UniqueFd inotify_;
  bool looked_at_once_ = false;
  bool settled_ = false;  // no folder had changed within a second of the last look
};

}  // namespace

SearchPathStamp stamp_search_path() {
  SearchPathStamp stamp;
  // Read first: a clear that lands while the folders are stamped then makes
  // the next call look again.
  stamp.discovery_generation = discovery_cache_generation();
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return stamp;
  stamp.path_text = search_path;
  static std::mutex mutex;
  static std::optional<WatchedSearchPath> watched;
  std::lock_guard lock(mutex);
  if (!watched || watched->path_text() != *stamp.path_text) watched.emplace(*stamp.path_text);
  watched->stamp_into(stamp);
  return stamp;
}

}  // namespace brindlemoor::agents
