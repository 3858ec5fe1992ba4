#pragma once
// Keeping the paths that a preview or an agent asks for inside their root
// folder.

#include "browser/common/browser_rejection.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace brindlemoor::browser {

// Whether `candidate` is `root` or lies below it, whole components compared
// byte for byte; a trailing separator makes no difference.
bool path_components_within(const std::filesystem::path& root, const std::filesystem::path& candidate);

// The canonical form of `requested` (absolute, or relative to `root`) when
// it lies inside the canonical root. Links are followed as far as the path
// exists; the missing rest is appended to its deepest existing folder, so a
// file about to be made can be named. Refusals: `invalid_worktree` when the
// root cannot be made canonical, `path_escapes_worktree` for everything
// else (empty, NUL, a ".." component, a dangling link, outside the root).
std::expected<std::filesystem::path, BrowserRejection> resolve_path_under_root(const std::filesystem::path& root,
                                                                               std::string_view requested);

}  // namespace brindlemoor::browser
