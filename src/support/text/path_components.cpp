#include "support/text/path_components.hpp"

#include <algorithm>
#include <vector>

namespace brindlemoor::support {
namespace {

namespace fs = std::filesystem;

// The components of a path, without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool is_same_or_below(const fs::path& inner, const fs::path& outer) {
  const auto inner_parts = components(inner);
  const auto outer_parts = components(outer);
  if (inner_parts.size() < outer_parts.size()) return false;
  return std::equal(outer_parts.begin(), outer_parts.end(), inner_parts.begin());
}

}  // namespace brindlemoor::support
