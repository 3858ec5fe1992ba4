#pragma once
// The change model of the workspace watcher: file-system events become
// workspace-relative changes, merged per path, so that a burst of events on
// one file is reported once after a quiet period. Pure: the caller feeds
// events with a clock value and collects what has become due.

#include "platform/watch/recursive_watcher.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::files {

enum class WatchChangeType { created, modified, removed, renamed };

struct WatchChangeKind {
  WatchChangeType type = WatchChangeType::modified;
  std::string from;  // renamed only: the path before

  friend bool operator==(const WatchChangeKind&, const WatchChangeKind&) = default;
};

struct WorkspaceWatchEvent {
  std::string path;  // workspace-relative, '/'-separated
  WatchChangeKind kind;
  std::optional<std::string> revision;  // filled when reported

  friend bool operator==(const WorkspaceWatchEvent&, const WorkspaceWatchEvent&) = default;
};

struct PendingWatchChange {
  WorkspaceWatchEvent event;
  std::uint64_t due_at = 0;    // watcher clock, milliseconds
  std::uint64_t sequence = 0;  // when the path first became pending
};

struct WatchChangeState {
  std::uint64_t debounce_ms = 0;
  std::uint64_t next_sequence = 0;
  std::map<std::string, PendingWatchChange> pending;
};

// The components of `path` below `root`, or none when it is not below it.
std::optional<std::filesystem::path> relative_path_under_root(const std::filesystem::path& root,
                                                              const std::filesystem::path& path);

// The '/'-joined relative text; none for the root itself, for a path outside
// it or with a ".." component.
std::optional<std::string> watch_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Outside the root, or under a folder (or named) like one of the watcher's
// ignored names: version control, editor settings, dependencies, builds.
bool is_ignored_watch_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Converts one event and merges its changes; each restarts its path's quiet period.
void merge_watch_event(WatchChangeState& state, const std::filesystem::path& root, const platform::WatchEvent& event,
                       std::uint64_t now);

// The watcher clock's value at which the first pending change becomes due;
// none while nothing is pending.
std::optional<std::uint64_t> next_due_at(const WatchChangeState& state);

// Takes the changes due at `now`, in the order their paths became pending.
std::vector<WorkspaceWatchEvent> collect_due_changes(WatchChangeState& state, std::uint64_t now);

}  // namespace brindlemoor::files
