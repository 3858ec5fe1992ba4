#pragma once
// Containment of one canonical path in another, by whole components.

#include "files/watch_changes.hpp"

#include <filesystem>

namespace brindlemoor::lsp {

// Whether `path` lies below `folder` (not the folder itself).
inline bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto relative = files::relative_path_under_root(folder, path);
  return relative && !relative->empty();
}

}  // namespace brindlemoor::lsp
