#include "browser/common/path_containment.hpp"

#include "support/text/path_components.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

std::unexpected<BrowserRejection> escapes() { return std::unexpected(BrowserRejection::path_escapes_worktree); }

// Read with either separator, so "a\..\b" is refused as it would be on
// Windows, before the disk is asked anything.
bool has_parent_component(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const auto end = text.find_first_of("/\\", start);
    if (text.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Whether there is an entry at `path` itself; a link counts even when its
// target is missing, so that a dangling link is not taken for a free name.
bool has_entry(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) && !error;
}

}  // namespace

bool path_components_within(const fs::path& root, const fs::path& candidate) {
  return support::is_same_or_below(candidate, root);
}

std::expected<fs::path, BrowserRejection> resolve_path_under_root(const fs::path& root, std::string_view requested) {
  if (requested.empty() || requested.find('\0') != std::string_view::npos) return escapes();
  const bool absolute = requested.front() == '/';
  if (!absolute && has_parent_component(requested)) return escapes();
  const fs::path joined = absolute ? fs::path(requested) : root / fs::path(requested);

  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::unexpected(BrowserRejection::invalid_worktree);

  fs::path resolved;
  if (has_entry(joined)) {
    resolved = fs::canonical(joined, error);
    if (error) return escapes();
  } else {
    // Walk up to the deepest existing folder, keeping the missing names. A
    // ".." among them would be applied by the file system after the
    // containment test, so it is refused here as well.
    std::vector<fs::path> missing;
    fs::path existing = joined;
    while (!has_entry(existing)) {
      const fs::path name = existing.filename();
      if (name == "..") return escapes();
      if (!name.empty() && name != ".") missing.push_back(name);
      if (!existing.has_relative_path()) return escapes();
      existing = existing.parent_path();
    }
    resolved = fs::canonical(existing, error);
    if (error) return escapes();
    std::ranges::for_each(missing.rbegin(), missing.rend(), [&](const fs::path& name) { resolved /= name; });
  }
  if (!path_components_within(canonical_root, resolved)) return escapes();
  return resolved;
}

}  // namespace brindlemoor::browser
