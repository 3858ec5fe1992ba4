#include "runs/views/run_directory.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "files/desktop/desktop_paths.hpp"
#include "files/search/search_scoring.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
namespace desktop_errors = files::desktop_file_errors;

std::unexpected<files::DesktopFileError> directory_failure(const files::DesktopFileError& error) {
  return std::unexpected(error);
}

bool is_blank_root(std::string_view root) { return support::trim_white_space(root).empty(); }

// Whether the entry is a link and whether it is a folder, from what the
// enumeration gave, asking the file system (without following the link)
// only where it gave no type.
std::expected<std::pair<bool, bool>, files::DesktopFileError> run_directory_entry_type(int folder,
                                                                                       const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat own {};
    if (::fstatat(folder, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      return directory_failure(desktop_errors::operation_failed);
    }
    type = S_ISLNK(own.st_mode) ? DT_LNK : S_ISDIR(own.st_mode) ? DT_DIR : DT_REG;
  }
  return std::pair{type == DT_LNK, type == DT_DIR};
}

RunDirectoryEntries read_run_directory(const fs::path& folder, std::string_view relative_path) {
  const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return directory_failure(desktop_errors::operation_failed);
  files::Directory directory(::fdopendir(opened));
  if (!directory) {
    ::close(opened);
    return directory_failure(desktop_errors::operation_failed);
  }
  std::vector<files::WorkspaceDirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return directory_failure(desktop_errors::operation_failed);
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entries.size() >= max_run_directory_entries) return directory_failure(desktop_errors::payload_too_large);
    const auto type = run_directory_entry_type(::dirfd(directory.get()), *entry);
    if (!type) return std::unexpected(type.error());
    const auto [is_link, is_folder] = *type;
    const std::string shown = support::decode_lossy(name);
    entries.push_back({support::decode_lossy((folder / std::string(name)).native()), is_link,
                       is_folder ? "directory" : "file", shown, files::join_relative_path(relative_path, shown)});
  }
}

}  // namespace

bool compare_run_directory_entries(const files::WorkspaceDirectoryEntry& first,
                                   const files::WorkspaceDirectoryEntry& second) {
  const bool first_is_folder = first.kind == "directory";
  const bool second_is_folder = second.kind == "directory";
  if (first_is_folder != second_is_folder) return first_is_folder;
  const std::string first_lower = files::lower_case_text(first.name);
  const std::string second_lower = files::lower_case_text(second.name);
  if (first_lower != second_lower) return first_lower < second_lower;
  return first.name < second.name;
}

RunDirectoryEntries list_run_directory(std::string_view root, const AgentRunDirectoryRequest& request) {
  if (!support::parse_uuid(request.run_id)) return directory_failure(desktop_errors::invalid_argument);
  auto canonical_root = files::resolve_desktop_root(fs::path(root));
  if (!canonical_root) return std::unexpected(canonical_root.error());
  auto relative = files::normalize_desktop_relative_path(request.relative_path, true);
  if (!relative) return std::unexpected(relative.error());
  const fs::path joined = relative->empty() ? canonical_root->path : canonical_root->path / *relative;
  auto folder = files::resolve_desktop_target(canonical_root->path, joined);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  if (!fs::is_directory(*folder, error)) return directory_failure(desktop_errors::invalid_argument);

  auto entries = read_run_directory(*folder, *relative);
  if (!entries) return entries;
  std::ranges::stable_sort(*entries, compare_run_directory_entries);
  return entries;
}

RunDirectoryEntries list_agent_run_directory(const core::ApplicationState& state,
                                             const AgentRunDirectoryRequest& request) {
  if (!state.database) return directory_failure(desktop_errors::operation_failed);
  auto run = load_agent_run(*state.database, request.run_id, run_record_alone);
  if (!run) return directory_failure(desktop_errors::operation_failed);
  if (!*run || (*run)->cleaned_at || is_blank_root((*run)->worktree_path)) {
    return directory_failure(desktop_errors::path_unavailable);
  }
  return list_run_directory((*run)->worktree_path, request);
}

RunDirectoryEntries list_team_run_directory(const core::ApplicationState& state,
                                            const AgentRunDirectoryRequest& request) {
  if (!state.database) return directory_failure(desktop_errors::operation_failed);
  auto team_run = teams::load_team_run_record(*state.database, request.run_id);
  if (!team_run) return directory_failure(desktop_errors::operation_failed);
  if (!*team_run) return directory_failure(desktop_errors::path_unavailable);
  const auto& stored = **team_run;
  if (stored.status != teams::TeamRunStatus::AwaitingReview && stored.status != teams::TeamRunStatus::ReadyToApply) {
    return directory_failure(desktop_errors::path_unavailable);
  }
  if (!stored.integration_worktree_path || is_blank_root(*stored.integration_worktree_path)) {
    return directory_failure(desktop_errors::path_unavailable);
  }
  return list_run_directory(*stored.integration_worktree_path, request);
}

}  // namespace brindlemoor::runs
