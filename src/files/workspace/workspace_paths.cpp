#include "files/workspace/workspace_paths.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::files {
namespace {

using platform::UniqueFd;

constexpr std::size_t max_workspace_path_bytes = 4096;
// The kernel's own limit on links met in one resolution.
constexpr int max_links_followed = 40;

std::vector<std::string> split_at_slashes(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    parts.emplace_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::vector<std::string> named_components(std::string_view absolute) {
  std::vector<std::string> parts = split_at_slashes(absolute);
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  return parts;
}

std::expected<std::string, int> read_link(int link) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
  if (length < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(length) == target.size()) return std::unexpected(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// A resolution in progress: where it stands, as components from "/", and a
// descriptor for each step of the way. It starts at the root with only the
// root's descriptor; the folders above the root are opened only when a link
// leads up there, from "/" down.
class ConfinedWalk {
 public:
  ConfinedWalk(const WorkspaceRoot& root, UniqueFd root_folder)
      : root_(named_components(root.path().native())), position_(root_) {
    held_.resize(position_.size() + 1);
    held_.back() = std::move(root_folder);
  }

  // Follows `relative` from where the walk stands; the error is an errno.
  std::expected<void, int> follow(std::string_view relative) {
    std::deque<std::string> pending;
    for (auto& part : split_at_slashes(relative)) pending.push_back(std::move(part));
    int links = 0;
    while (!pending.empty()) {
      std::string component = std::move(pending.front());
      pending.pop_front();
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        // The canonical parent is the one the walk came through, never
        // whatever ".." names on disk right now.
        if (!position_.empty()) {
          position_.pop_back();
          held_.pop_back();
        }
        continue;
      }
      if (component.find('\0') != std::string::npos) return std::unexpected(EINVAL);
      auto folder = open_at(position_.size());
      if (!folder) return std::unexpected(folder.error());
      UniqueFd next(::openat(*folder, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return std::unexpected(errno);
      struct stat metadata {};
      if (::fstat(next.get(), &metadata) != 0) return std::unexpected(errno);
      if (S_ISLNK(metadata.st_mode)) {
        if (++links > max_links_followed) return std::unexpected(ELOOP);
        auto target = read_link(next.get());
        if (!target) return std::unexpected(target.error());
        if (target->empty()) return std::unexpected(ENOENT);
        auto parts = split_at_slashes(*target);
        pending.insert(pending.begin(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
        if (target->front() == '/') {
          position_.clear();
          held_.resize(1);
        }
        continue;
      }
      if (!S_ISDIR(metadata.st_mode) && !pending.empty()) return std::unexpected(ENOTDIR);
      position_.push_back(std::move(component));
      held_.push_back(std::move(next));
    }
    return {};
  }

  bool inside_root() const {
    return position_.size() >= root_.size() && std::equal(root_.begin(), root_.end(), position_.begin());
  }

  std::expected<ResolvedWorkspacePath, int> finish(std::string relative_path) {
    ResolvedWorkspacePath resolved;
    resolved.relative_path = std::move(relative_path);
    std::string absolute;
    for (const auto& part : position_) absolute += "/" + part;
    resolved.absolute_path = absolute.empty() ? std::string("/") : absolute;
    auto target = open_at(position_.size());
    if (!target) return std::unexpected(target.error());
    resolved.target = std::move(held_.back());
    if (!position_.empty()) {
      auto folder = open_at(position_.size() - 1);
      if (!folder) return std::unexpected(folder.error());
      resolved.folder = std::move(held_[position_.size() - 1]);
      resolved.name = position_.back();
    }
    return resolved;
  }

 private:
  // The descriptor of the folder at the first `depth` components, opening it
  // (and those above it that are not open yet) from "/" when needed.
  std::expected<int, int> open_at(std::size_t depth) {
    if (held_[depth].valid()) return held_[depth].get();
    std::size_t open = depth;
    while (open > 0 && !held_[open].valid()) --open;
    if (!held_[open].valid()) {
      held_[0] = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!held_[0].valid()) return std::unexpected(errno);
    }
    for (std::size_t step = open + 1; step <= depth; ++step) {
      held_[step] = UniqueFd(
          ::openat(held_[step - 1].get(), position_[step - 1].c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      if (!held_[step].valid()) return std::unexpected(errno);
    }
    return held_[depth].get();
  }

  std::vector<std::string> root_;
  std::vector<std::string> position_;
  // held_[k] is the descriptor at the first k components of position_, or not open yet.
  std::vector<UniqueFd> held_;
};

}  // namespace

std::expected<WorkspaceRoot, WorkspaceFileError> resolve_workspace_root(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(workspace_file_error_from_io(error));
  UniqueFd opened(::open(canonical.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(workspace_file_error_from_errno(errno));
  struct stat metadata {};
  if (::fstat(opened.get(), &metadata) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
  if (!S_ISDIR(metadata.st_mode)) return std::unexpected(file_errors::invalid_path);
  return WorkspaceRoot(std::move(canonical), std::move(opened));
}

std::expected<std::string, WorkspaceFileError> normalize_workspace_relative_path(std::string_view relative_path,
                                                                                 bool allow_empty) {
  std::string text(relative_path);
  std::replace(text.begin(), text.end(), '\\', '/');
  const auto parts = split_at_slashes(text);
  const bool refused = (text.empty() && !allow_empty) || text.size() > max_workspace_path_bytes ||
                       text.starts_with('/') || std::ranges::find(parts, "..") != parts.end() ||
                       (text.size() >= 2 && text[1] == ':');
  if (refused) return std::unexpected(file_errors::invalid_path);
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

std::expected<ResolvedWorkspacePath, WorkspaceFileError> resolve_workspace_file_path(const WorkspaceRoot& root,
                                                                                     std::string_view relative_path,
                                                                                     bool allow_empty) {
  auto normalized = normalize_workspace_relative_path(relative_path, allow_empty);
  if (!normalized) return std::unexpected(normalized.error());
  // After the textual rules the joined path always lies under the root as
  // text; only the walk can lead elsewhere.
  UniqueFd root_folder(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
  if (!root_folder.valid()) return std::unexpected(file_errors::io);
  ConfinedWalk walk(root, std::move(root_folder));
  if (auto walked = walk.follow(*normalized); !walked) {
    return std::unexpected(workspace_file_error_from_errno(walked.error()));
  }
  if (!walk.inside_root()) return std::unexpected(file_errors::path_escape);
  auto resolved = walk.finish(std::move(*normalized));
  if (!resolved) return std::unexpected(workspace_file_error_from_errno(resolved.error()));
  return std::move(*resolved);
}

std::expected<UniqueFd, WorkspaceFileError> open_regular_file(const ResolvedWorkspacePath& path,
                                                              struct stat& metadata) {
  struct stat resolved {};
  if (::fstat(path.target.get(), &resolved) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
  if (!S_ISREG(resolved.st_mode) || !path.folder.valid()) return std::unexpected(file_errors::not_regular);
  // The name may have been replaced since the walk; whatever stands there now
  // is in the same checked folder, and a link or pipe put there is refused
  // here without being followed or waited on.
  UniqueFd file(
      ::openat(path.folder.get(), path.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    return std::unexpected(errno == ELOOP ? file_errors::not_regular : workspace_file_error_from_errno(errno));
  }
  if (::fstat(file.get(), &metadata) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
  if (!S_ISREG(metadata.st_mode)) return std::unexpected(file_errors::not_regular);
  return file;
}

std::string join_relative_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace brindlemoor::files
