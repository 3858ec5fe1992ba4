#include "platform/watch/recursive_watcher.hpp"

#include "platform/process/unique_fd.hpp"
#include "support/threads/thread_name.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
// How long the first half of a move waits for its second half when it came
// last in a read; a move within the tree delivers both at once.
constexpr int move_pairing_ms = 20;

std::string strerror_text(int error) { return std::strerror(error); }

std::string limit_text(int error) {
  if (error == EMFILE) {
    return "the system limit on file watchers per user is reached (raise fs.inotify.max_user_instances)";
  }
  if (error == ENOSPC) {
    return "the system limit on watched folders per user is reached (raise fs.inotify.max_user_watches)";
  }
  return strerror_text(error);
}

bool is_under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

WatchEvent event_of(WatchEventKind kind, WatchEntryKind entry, fs::path path) {
  WatchEvent event;
  event.kind = kind;
  event.entry = entry;
  event.paths.push_back(std::move(path));
  return event;
}

WatchEvent name_change(WatchRenameMode mode, std::vector<fs::path> paths) {
  WatchEvent event;
  event.kind = WatchEventKind::modify;
  event.modify = WatchModifyKind::name;
  event.rename = mode;
  event.paths = std::move(paths);
  return event;
}

struct PendingMove {
  std::uint32_t cookie = 0;
  fs::path path;
  bool folder = false;
};

}  // namespace

struct RecursiveWatcher::Impl {
  Handler handler;
  UniqueFd inotify;
  UniqueFd wake;
  std::thread thread;
  std::mutex mutex;  // the folder maps
  std::map<int, fs::path> folders;
  std::optional<PendingMove> pending_move;  // thread only

  // Adds a watch on `folder` and, below it, on every folder not reached
  // through a link. With `report`, what is found below is reported as
  // created. A folder that vanished or cannot be read is passed over; the
  // system's watch limit is a failure.
  // With `strict`, any failure to watch `folder` itself is one.
  std::expected<void, int> add_tree(const fs::path& folder, std::vector<WatchNotice>* report, bool strict = false) {
    const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), watch_mask);
    if (wd < 0) {
      if (strict || errno == ENOSPC || errno == ENOMEM) return std::unexpected(errno);
      return {};
    }
    {
      std::lock_guard lock(mutex);
      folders[wd] = folder;
    }
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return {};
    std::vector<fs::path> subfolders;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      fs::path child = folder / entry->d_name;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat own {};
        const bool looked = ::lstat(child.c_str(), &own) == 0;
        // Gone since the listing: its removal is the folder's own event.
        if (!looked && errno == ENOENT) continue;
        is_folder = looked && S_ISDIR(own.st_mode);
      }
      if (report) {
        report->push_back(
            event_of(WatchEventKind::create, is_folder ? WatchEntryKind::folder : WatchEntryKind::file, child));
      }
      if (is_folder) subfolders.push_back(std::move(child));
    }
    ::closedir(directory);
    for (const auto& subfolder : subfolders) {
      if (auto added = add_tree(subfolder, report); !added) return added;
    }
    return {};
  }

  void add_new_tree(const fs::path& folder, std::vector<WatchNotice>& out) {
    if (auto added = add_tree(folder, &out); !added) out.emplace_back(limit_text(added.error()));
  }

  void forget_tree(const fs::path& folder) {
    std::lock_guard lock(mutex);
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_under(it->second, folder)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void move_tree(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(mutex);
    for (auto& [wd, path] : folders) {
      if (!is_under(path, from)) continue;
      fs::path moved = to;
      auto rest = path.begin();
      for (auto f = from.begin(); f != from.end(); ++f) ++rest;
      for (; rest != path.end(); ++rest) moved /= *rest;
      path = std::move(moved);
    }
  }

  // A first half of a move whose second half did not follow: moved out.
  void flush_move(std::vector<WatchNotice>& out) {
    if (!pending_move) return;
    out.push_back(name_change(WatchRenameMode::from, {pending_move->path}));
    if (pending_move->folder) forget_tree(pending_move->path);
    pending_move.reset();
  }

  void handle(const inotify_event& event, std::vector<WatchNotice>& out) {
    if (event.mask & IN_Q_OVERFLOW) {
      flush_move(out);
      out.emplace_back(WatchOverflow{});
      return;
    }
    std::optional<fs::path> folder;
    {
      std::lock_guard lock(mutex);
      auto it = folders.find(event.wd);
      if (it != folders.end()) folder = it->second;
      if (event.mask & IN_IGNORED && it != folders.end()) folders.erase(it);
    }
    if (!folder || event.mask & IN_IGNORED) return;
    const fs::path path = event.len > 0 ? *folder / event.name : *folder;
    const bool is_folder = (event.mask & IN_ISDIR) != 0;
    const WatchEntryKind entry = is_folder ? WatchEntryKind::folder : WatchEntryKind::file;

    if (event.mask & IN_MOVED_TO) {
      if (pending_move && pending_move->cookie == event.cookie) {
        out.push_back(name_change(WatchRenameMode::both, {pending_move->path, path}));
        if (pending_move->folder) move_tree(pending_move->path, path);
        pending_move.reset();
        return;
      }
      flush_move(out);
      out.push_back(name_change(WatchRenameMode::to, {path}));
      if (is_folder) add_new_tree(path, out);
      return;
    }
    flush_move(out);
    if (event.mask & IN_MOVED_FROM) {
      pending_move = PendingMove{event.cookie, path, is_folder};
    } else if (event.mask & IN_CREATE) {
      out.push_back(event_of(WatchEventKind::create, entry, path));
      if (is_folder) add_new_tree(path, out);
    } else if (event.mask & IN_DELETE) {
      out.push_back(event_of(WatchEventKind::remove, entry, path));
    } else if (event.mask & IN_MODIFY) {
      WatchEvent modified = event_of(WatchEventKind::modify, WatchEntryKind::any, path);
      modified.modify = WatchModifyKind::data;
      out.push_back(std::move(modified));
    } else if (event.mask & IN_ATTRIB) {
      WatchEvent changed = event_of(WatchEventKind::modify, WatchEntryKind::any, path);
      changed.modify = WatchModifyKind::metadata;
      out.push_back(std::move(changed));
    }
  }

  void deliver(std::vector<WatchNotice>& out) {
    for (auto& notice : out) handler(std::move(notice));
    out.clear();
  }

  void run() {
    support::name_current_thread("bm-watch");
    alignas(inotify_event) std::array<char, 65536> buffer{};
    std::vector<WatchNotice> out;
    while (true) {
      std::array<pollfd, 2> fds{{{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}}};
      const int ready = ::poll(fds.data(), fds.size(), pending_move ? move_pairing_ms : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        handler(std::string("file watch failed: ") + strerror_text(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      if (ready == 0) {
        flush_move(out);
        deliver(out);
        continue;
      }
      const ssize_t count = ::read(inotify.get(), buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        handler(std::string("file watch failed: ") + strerror_text(errno));
        return;
      }
      for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        handle(*event, out);
        at += sizeof(inotify_event) + event->len;
      }
      deliver(out);
    }
  }
};

RecursiveWatcher::RecursiveWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<RecursiveWatcher>, std::string> RecursiveWatcher::create(Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify.valid()) return std::unexpected(limit_text(errno));
  impl->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake.valid()) return std::unexpected(strerror_text(errno));
  try {
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->run(); });
  } catch (const std::system_error& error) {
    return std::unexpected(error.code().message());
  }
  return std::unique_ptr<RecursiveWatcher>(new RecursiveWatcher(std::move(impl)));
}

RecursiveWatcher::~RecursiveWatcher() {
  if (!impl_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<void, std::string> RecursiveWatcher::watch(const std::filesystem::path& root) {
  struct stat own {};
  if (::lstat(root.c_str(), &own) != 0) return std::unexpected(strerror_text(errno));
  if (!S_ISDIR(own.st_mode)) return std::unexpected(strerror_text(ENOTDIR));
  if (auto added = impl_->add_tree(root, nullptr, true); !added) return std::unexpected(limit_text(added.error()));
  return {};
}

}  // namespace brindlemoor::platform
