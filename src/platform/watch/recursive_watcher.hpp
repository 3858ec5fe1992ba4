#pragma once
// A recursive watch of one folder on inotify. The kernel watches single
// folders, so every folder below the root gets a watch of its own; folders
// that appear later are watched and scanned (their content is reported as
// created, since it may have arrived before the watch did). Links are never
// followed. The two halves of a move inside the tree are paired by their
// cookie into one rename. Events are delivered on the watcher's own thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace brindlemoor::platform {

enum class WatchEventKind { any, access, create, modify, remove, other };
enum class WatchEntryKind { any, file, folder, other };  // what was created or removed
enum class WatchModifyKind { any, data, metadata, name, other };
enum class WatchRenameMode { any, to, from, both, other };  // for a name change

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::any;
  WatchEntryKind entry = WatchEntryKind::any;
  WatchModifyKind modify = WatchModifyKind::any;
  WatchRenameMode rename = WatchRenameMode::any;
  std::vector<std::filesystem::path> paths;  // absolute; a rename of both halves: old, new
};

// The kernel's queue overflowed: events were lost.
struct WatchOverflow {};

// An event, a loss, or a failure described for the user.
using WatchNotice = std::variant<WatchEvent, WatchOverflow, std::string>;

class RecursiveWatcher {
 public:
  using Handler = std::function<void(WatchNotice)>;

  // Fails with a description, naming the system limit when it is the cause.
  static std::expected<std::unique_ptr<RecursiveWatcher>, std::string> create(Handler handler);
  // Ends the watch; no notice is delivered once this returns.
  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

  // Watches `root` and every folder below it (not through links).
  std::expected<void, std::string> watch(const std::filesystem::path& root);

  struct Impl;

 private:
  explicit RecursiveWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindlemoor::platform
