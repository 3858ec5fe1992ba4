#include "git/panel/git_init.hpp"

#include "git/common/git_runner.hpp"

namespace brindlemoor::git {

std::expected<void, GitCommandError> initialize_workspace_git(const std::filesystem::path& folder,
                                                              const platform::CancelFlag& cancel) {
  if (git_show_toplevel(folder, cancel)) return {};
  if (run_git(folder, {"init", "-b", "main"}, git_query_seconds, {}, cancel)) return {};
  if (auto created = run_git(folder, {"init"}, git_query_seconds, {}, cancel); !created) {
    return std::unexpected(created.error());
  }
  if (auto renamed = run_git(folder, {"branch", "-M", "main"}, git_query_seconds, {}, cancel); !renamed) {
    return std::unexpected(renamed.error());
  }
  return {};
}

}  // namespace brindlemoor::git
