#pragma once
// Canonical paths, and containment of one in another by whole components.

#include "files/watch/watch_changes.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace brindlemoor::lsp {

// The canonical form of `path`, or none when it names nothing.
inline std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

// Whether `path` lies below `folder` (not the folder itself).
inline bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto relative = files::relative_path_under_root(folder, path);
  return relative && !relative->empty();
}

}  // namespace brindlemoor::lsp
