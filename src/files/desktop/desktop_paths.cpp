#include "files/desktop/desktop_paths.hpp"

#include "workspaces/records/workspace_lookups.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

constexpr std::size_t max_relative_path_bytes = 4096;

std::unexpected<DesktopFileError> failure(const DesktopFileError& error) { return std::unexpected(error); }

bool starts_with_drive(std::string_view text) {
  return text.size() >= 3 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         text[1] == ':' && text[2] == '/';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive(std::string_view text) {
  return text.size() >= 2 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         text[1] == ':';
}

// What follows the first `count` components of `text`.
std::string_view after_components(std::string_view text, int count) {
  for (int i = 0; i < count && !text.empty(); ++i) {
    const auto cut = text.find_first_of("/\\");
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  }
  return text;
}

// A Windows path without its prefix: a drive ("C:"), a share
// ("\\server\share"), or a verbatim or device prefix ("\\?\UNC\server\share",
// "\\?\C:", "\\.\COM1").
std::string_view without_windows_prefix(std::string_view path) {
  if (is_drive(path)) return path.substr(2);
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return path;
  std::string_view rest = path.substr(2);
  if (rest.size() < 2 || (rest[0] != '?' && rest[0] != '.') || !is_separator(rest[1])) {
    return after_components(rest, 2);
  }
  rest.remove_prefix(2);
  if (rest.starts_with("UNC") && (rest.size() == 3 || is_separator(rest[3]))) return after_components(rest, 3);
  if (is_drive(rest)) return rest.substr(2);
  return after_components(rest, 1);
}

}  // namespace

DesktopFileResult<std::filesystem::path> resolve_desktop_workspace_folder(storage::DatabaseHandle& database,
                                                                          std::string_view workspace_id) {
  auto record = workspaces::load_workspace_record(database, workspace_id);
  if (!record) return failure(desktop_file_errors::operation_failed);
  if (!*record || !(*record)->is_visible || (*record)->path.empty()) {
    return failure(desktop_file_errors::path_unavailable);
  }
  return std::filesystem::path((*record)->path);
}

DesktopFileResult<DesktopRoot> resolve_desktop_root(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return failure(desktop_file_errors::invalid_path);
  std::error_code error;
  auto canonical = std::filesystem::canonical(folder, error);
  if (error) return failure(desktop_file_errors::path_unavailable);
  platform::UniqueFd fd(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failure(desktop_file_errors::path_unavailable);
  return DesktopRoot{std::move(canonical), std::move(fd)};
}

DesktopFileResult<std::string> normalize_desktop_relative_path(std::string_view text, bool allow_empty) {
  if (text.size() > max_relative_path_bytes || (text.empty() && !allow_empty) ||
      text.find('\0') != std::string_view::npos) {
    return failure(desktop_file_errors::invalid_path);
  }
  std::string path(text);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.starts_with('/') || starts_with_drive(path)) return failure(desktop_file_errors::invalid_path);
  if (path.empty()) return path;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "..") return failure(desktop_file_errors::invalid_path);
    start = end + 1;
  }
  return path;
}

bool is_within_desktop_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto p = path.begin();
  for (const auto& component : root) {
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

DesktopFileResult<std::filesystem::path> resolve_desktop_target(const std::filesystem::path& root,
                                                                const std::filesystem::path& chosen) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(chosen, error);
  if (error == std::errc::no_such_file_or_directory) return failure(desktop_file_errors::path_unavailable);
  if (error) return failure(desktop_file_errors::operation_failed);
  if (!is_within_desktop_root(root, canonical)) return failure(desktop_file_errors::path_escape);
  return canonical;
}

std::string default_save_file_name(std::string_view suggested_path, std::string_view fallback) {
  std::string_view rest = without_windows_prefix(suggested_path);
  std::string_view name;
  while (!rest.empty()) {
    const auto cut = rest.find_first_of("/\\");
    const auto component = rest.substr(0, cut);
    if (!component.empty() && component != ".") name = component;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  if (name.empty() || name == "..") return std::string(fallback);
  return std::string(name);
}

DesktopFileResult<platform::UniqueFd> open_file_below_root(const DesktopRoot& root,
                                                           const std::filesystem::path& relative) {
  std::vector<std::string> components;
  for (const auto& component : relative) components.push_back(component.string());
  if (components.empty()) return failure(desktop_file_errors::invalid_path);

  platform::UniqueFd folder(::fcntl(root.folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return failure(desktop_file_errors::operation_failed);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    platform::UniqueFd next(
        ::openat(folder.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return failure(desktop_file_errors::operation_failed);
    folder = std::move(next);
  }
  // Non-blocking, so that a pipe put in the file's place cannot hold the call.
  platform::UniqueFd file(::openat(folder.get(), components.back().c_str(),
                                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.valid()) {
    return failure(errno == EISDIR ? desktop_file_errors::invalid_argument : desktop_file_errors::operation_failed);
  }
  struct stat metadata {};
  if (::fstat(file.get(), &metadata) != 0) return failure(desktop_file_errors::operation_failed);
  if (!S_ISREG(metadata.st_mode)) return failure(desktop_file_errors::invalid_argument);
  return file;
}

}  // namespace brindlemoor::files
