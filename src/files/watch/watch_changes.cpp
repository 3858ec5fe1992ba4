#include "files/watch/watch_changes.hpp"

#include "support/numbers/saturating_add.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace brindlemoor::files {
namespace {

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchEventKind;
using platform::WatchModifyKind;
using platform::WatchRenameMode;

// Names compare exactly: on this platform a path's case matters.
bool ignored_name(std::string_view name) {
  static constexpr std::array<std::string_view, 11> names = {".git",         ".idea",  ".brindlemoor", ".vscode",
                                                             ".venv",        "build",  "coverage",     "dist",
                                                             "node_modules", "target", "venv"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

using support::saturating_add;

struct Change {
  fs::path path;
  WatchChangeType type;
  fs::path from;  // renamed only
};

std::vector<Change> convert(const fs::path& root, const WatchEvent& event) {
  std::vector<Change> changes;
  auto each = [&](WatchChangeType type) {
    for (const auto& path : event.paths) {
      if (!is_ignored_watch_path(root, path)) changes.push_back({path, type, {}});
    }
  };
  switch (event.kind) {
    case WatchEventKind::create:
      if (event.entry != platform::WatchEntryKind::other) each(WatchChangeType::created);
      break;
    case WatchEventKind::remove:
      each(WatchChangeType::removed);
      break;
    case WatchEventKind::modify:
      if (event.modify != WatchModifyKind::name) {
        each(WatchChangeType::modified);
      } else if (event.rename == WatchRenameMode::to) {
        each(WatchChangeType::created);
      } else if (event.rename == WatchRenameMode::from) {
        each(WatchChangeType::removed);
      } else if (event.rename != WatchRenameMode::both) {
        each(WatchChangeType::modified);
      } else if (event.paths.size() >= 2) {
        const bool old_kept = !is_ignored_watch_path(root, event.paths[0]);
        const bool new_kept = !is_ignored_watch_path(root, event.paths[1]);
        if (old_kept && new_kept) {
          changes.push_back({event.paths[1], WatchChangeType::renamed, event.paths[0]});
        } else if (new_kept) {
          changes.push_back({event.paths[1], WatchChangeType::created, {}});
        } else if (old_kept) {
          changes.push_back({event.paths[0], WatchChangeType::removed, {}});
        }
      }
      break;
    case WatchEventKind::any:
    case WatchEventKind::access:
    case WatchEventKind::other:
      break;
  }
  return changes;
}

// The kind a pending change takes when another arrives; none deletes it (a
// file that came and went within its quiet period was never there).
std::optional<WatchChangeKind> combine(const WatchChangeKind& stored, const WatchChangeKind& incoming) {
  using T = WatchChangeType;
  if (incoming.type == T::renamed) return stored.type == T::renamed ? stored : incoming;
  if (incoming.type == T::removed) {
    if (stored.type == T::created) return std::nullopt;
    return WatchChangeKind{T::removed, {}};
  }
  switch (stored.type) {
    case T::created:
      return stored;
    case T::modified:
    case T::removed:
      return WatchChangeKind{T::modified, {}};
    case T::renamed:
      return stored;
  }
  return stored;
}

}  // namespace

std::optional<fs::path> relative_path_under_root(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (const auto& component : root) {
    if (component.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != component) return std::nullopt;
    ++p;
  }
  fs::path relative;
  for (; p != path.end(); ++p) {
    if (!p->empty()) relative /= *p;
  }
  return relative;
}

std::optional<std::string> watch_relative_path(const fs::path& root, const fs::path& path) {
  if (!root.is_absolute() || !path.is_absolute()) return std::nullopt;
  auto relative = relative_path_under_root(root, path);
  if (!relative) return std::nullopt;
  std::string text;
  for (const auto& component : *relative) {
    if (component == ".") continue;
    if (component == ".." || component == "/") return std::nullopt;
    if (!text.empty()) text += '/';
    text += support::decode_lossy(component.native());
  }
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_ignored_watch_path(const fs::path& root, const fs::path& path) {
  auto relative = relative_path_under_root(root, path);
  if (!relative) return true;
  return std::any_of(relative->begin(), relative->end(),
                     [](const fs::path& component) { return ignored_name(component.native()); });
}

void merge_watch_event(WatchChangeState& state, const fs::path& root, const WatchEvent& event, std::uint64_t now) {
  for (auto& change : convert(root, event)) {
    auto path = watch_relative_path(root, change.path);
    if (!path) continue;
    WatchChangeKind kind{change.type, {}};
    if (change.type == WatchChangeType::renamed) {
      auto from = watch_relative_path(root, change.from);
      if (!from) continue;
      kind.from = std::move(*from);
    }
    const std::uint64_t due = saturating_add(now, state.debounce_ms);
    auto it = state.pending.find(*path);
    if (it == state.pending.end()) {
      state.pending.emplace(*path,
                            PendingWatchChange{{*path, std::move(kind), std::nullopt}, due, state.next_sequence});
      if (state.next_sequence != std::numeric_limits<std::uint64_t>::max()) ++state.next_sequence;
      continue;
    }
    auto combined = combine(it->second.event.kind, kind);
    if (!combined) {
      state.pending.erase(it);
      continue;
    }
    it->second.event.kind = std::move(*combined);
    it->second.event.revision.reset();
    it->second.due_at = due;
  }
}

std::optional<std::uint64_t> next_due_at(const WatchChangeState& state) {
  std::optional<std::uint64_t> first;
  for (const auto& [path, change] : state.pending) {
    if (!first || change.due_at < *first) first = change.due_at;
  }
  return first;
}

std::vector<WorkspaceWatchEvent> collect_due_changes(WatchChangeState& state, std::uint64_t now) {
  std::vector<PendingWatchChange> due;
  for (auto it = state.pending.begin(); it != state.pending.end();) {
    if (it->second.due_at <= now) {
      due.push_back(std::move(it->second));
      it = state.pending.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  std::vector<WorkspaceWatchEvent> events;
  events.reserve(due.size());
  for (auto& change : due) events.push_back(std::move(change.event));
  return events;
}

}  // namespace brindlemoor::files
