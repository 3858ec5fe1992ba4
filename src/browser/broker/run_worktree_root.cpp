#include "browser/broker/run_worktree_root.hpp"

#include "browser/broker/browser_broker.hpp"
#include "browser/common/path_containment.hpp"

#include <system_error>

namespace brindlemoor::browser {

std::expected<std::filesystem::path, BrokerError> resolve_run_worktree_root(const std::filesystem::path& data_folder,
                                                                            const std::filesystem::path& candidate) {
  std::error_code error;
  const auto data = std::filesystem::canonical(data_folder, error);
  if (error) return std::unexpected(BrokerError::not_allowed);
  auto root = canonicalize_existing_directory(candidate);
  if (!root) return root;
  for (const char* folder : {"worktrees", "team-worktrees"}) {
    if (path_components_within(data / folder, *root)) return root;
  }
  return std::unexpected(BrokerError::not_allowed);
}

}  // namespace brindlemoor::browser
