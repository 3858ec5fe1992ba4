#include "projects/workspace_exclusions.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_bytes.hpp"
#include "projects/creation/project_git.hpp"
#include "projects/creation/project_paths.hpp"

namespace brindlemoor::projects {

namespace {

namespace fs = std::filesystem;

// Git reads no more than this of an exclude file either way; a larger one is
// no file of ours to rewrite.
constexpr std::size_t max_exclude_bytes = 4'194'304;
constexpr fs::perms exclude_permissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Two workspaces of one repository created at once must not each write the
// file back without the other's line.
std::mutex exclude_file_lock;

struct ExcludeTarget {
  fs::path file;     // <common Git folder>/info/exclude
  std::string line;  // "/<path>/", without its line feed
};

// The characters that make a pattern of an exclude line, each taken literally.
std::string escaped_pattern(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '\\' || c == '*' || c == '?' || c == '[') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool has_line_break_or_control(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The exclude file and the folder's line; none when the folder is not inside
// the repository's checkout (or is its top). A path that would not stay one
// line is refused rather than written.
std::expected<std::optional<ExcludeTarget>, std::string> exclude_target(const fs::path& repository,
                                                                        const fs::path& folder) {
  auto places =
      run_git_probe(repository, {"rev-parse", "--path-format=absolute", "--git-common-dir", "--show-toplevel"});
  if (!places || !places->success) return std::unexpected("the repository's Git folder could not be found");
  const std::string_view out = places->standard_output;
  const auto line_end = out.find('\n');
  if (line_end == std::string_view::npos) return std::optional<ExcludeTarget>();
  const fs::path common(std::string(out.substr(0, line_end)));
  auto rest = out.substr(line_end + 1);
  const fs::path top(std::string(rest.substr(0, rest.find('\n'))));

  // A folder removed meanwhile still has its line found by its stored path,
  // which is canonical already.
  const auto canonical_top = canonical_path(top).value_or(top.lexically_normal());
  const auto canonical_folder = canonical_path(folder).value_or(folder.lexically_normal());
  const auto relative = canonical_folder.lexically_relative(canonical_top);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::optional<ExcludeTarget>();
  const auto text = relative.generic_string();
  if (has_line_break_or_control(text)) return std::unexpected("the folder's path cannot be written as one line");
  return ExcludeTarget{common / "info" / "exclude", "/" + escaped_pattern(text) + "/"};
}

// Each line with its line feed (the last one may have none).
std::vector<std::string_view> whole_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

bool is_line(std::string_view whole, std::string_view line) {
  if (whole.ends_with('\n')) whole.remove_suffix(1);
  return whole == line;
}

// The file's bytes; empty when there is none yet.
std::expected<std::string, std::string> read_exclude_file(const fs::path& file) {
  auto bytes = platform::read_file_bytes(file, max_exclude_bytes + 1);
  if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return std::string();
  if (!bytes) return std::unexpected("the repository's exclude file could not be read");
  if (bytes->size() > max_exclude_bytes) return std::unexpected("the repository's exclude file is too large");
  return std::move(*bytes);
}

// The file's own permissions are kept; a new one gets Git's usual 0644.
std::expected<void, std::string> write_exclude_file(const fs::path& file, std::string_view bytes) {
  // Only the info folder may be missing: a Git folder that is not there is
  // none to make up.
  std::error_code error;
  fs::create_directory(file.parent_path(), error);
  if (error) return std::unexpected("the repository's info folder could not be created");
  struct stat existing {};
  const auto permissions =
      ::stat(file.c_str(), &existing) == 0 ? static_cast<fs::perms>(existing.st_mode & 07777) : exclude_permissions;
  if (!platform::replace_file_atomically(file, bytes, permissions)) {
    return std::unexpected("the repository's exclude file could not be written");
  }
  return {};
}

// Reads the exclude file, lets the edit give its new bytes (nothing when it
// stays as it is) and writes them back, all under the one lock.
template <typename Edit>
std::expected<void, std::string> edit_exclude_file(const fs::path& repository, const fs::path& folder, Edit edit) {
  auto target = exclude_target(repository, folder);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!*target) return {};
  std::lock_guard lock(exclude_file_lock);
  auto bytes = read_exclude_file((*target)->file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::optional<std::string> edited = edit(*bytes, (*target)->line);
  if (!edited) return {};
  return write_exclude_file((*target)->file, *edited);
}

}  // namespace

std::expected<void, std::string> exclude_workspace_folder(const fs::path& repository, const fs::path& folder) {
  return edit_exclude_file(repository, folder,
                           [](std::string bytes, std::string_view line) -> std::optional<std::string> {
                             for (const auto whole : whole_lines(bytes)) {
                               if (is_line(whole, line)) return std::nullopt;
                             }
                             if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
                             bytes += line;
                             bytes += '\n';
                             return bytes;
                           });
}

std::expected<void, std::string> stop_excluding_workspace_folder(const fs::path& repository, const fs::path& folder) {
  return edit_exclude_file(repository, folder,
                           [](const std::string& bytes, std::string_view line) -> std::optional<std::string> {
                             std::string kept;
                             bool found = false;
                             for (const auto whole : whole_lines(bytes)) {
                               if (is_line(whole, line)) {
                                 found = true;
                               } else {
                                 kept += whole;
                               }
                             }
                             if (!found) return std::nullopt;
                             return kept;
                           });
}

}  // namespace brindlemoor::projects
