#include "files/workspace/workspace_reading.hpp"

#include "files/workspace/descriptor_reading.hpp"
#include "files/workspace/file_revision.hpp"
#include "files/workspace/file_time.hpp"
#include "files/workspace/folder_entries.hpp"
#include "files/workspace/natural_order.hpp"
#include "support/encoding/base64.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::files {
namespace {

using platform::UniqueFd;

constexpr std::uint64_t image_limit = 25'165'824;
constexpr std::uint64_t pdf_limit = 33'554'432;
constexpr std::uint64_t default_limit = 8'388'608;
// Text or binary is judged on this many bytes from the start.
constexpr std::size_t binary_probe_bytes = 8000;

struct KnownType {
  std::string_view extension;
  std::string_view kind;
  std::string_view media_type;
  std::uint64_t limit;
};

constexpr KnownType known_types[] = {
    {"bmp", "image", "image/bmp", image_limit},     {"gif", "image", "image/gif", image_limit},
    {"ico", "image", "image/x-icon", image_limit},  {"jpg", "image", "image/jpeg", image_limit},
    {"jpeg", "image", "image/jpeg", image_limit},   {"png", "image", "image/png", image_limit},
    {"svg", "image", "image/svg+xml", image_limit}, {"webp", "image", "image/webp", image_limit},
    {"avif", "image", "image/avif", image_limit},   {"pdf", "binary", "application/pdf", pdf_limit},
};

// A name's extension after its last dot, lower-cased; a leading dot alone
// does not make one (".png" has none).
std::optional<std::string> extension_of(std::string_view name) {
  if (!support::is_valid_utf8(name)) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return support::ascii_lower(name.substr(dot + 1));
}

const KnownType* known_type_of(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension) return nullptr;
  for (const auto& type : known_types) {
    if (type.extension == *extension) return &type;
  }
  return nullptr;
}

}  // namespace

std::expected<FileContentResponse, WorkspaceFileError> read_workspace_file(const WorkspaceRoot& root,
                                                                           std::string_view relative_path) {
  auto resolved = resolve_workspace_file_path(root, relative_path, false);
  if (!resolved) return std::unexpected(resolved.error());
  return read_workspace_file_content(*resolved);
}

std::expected<FileContentResponse, WorkspaceFileError> read_workspace_file_content(const ResolvedWorkspacePath& path) {
  struct stat metadata {};
  auto file = open_regular_file(path, metadata);
  if (!file) return std::unexpected(file.error());
  const KnownType* known = known_type_of(path.name);
  const auto size = static_cast<std::uint64_t>(metadata.st_size);
  const std::uint64_t limit = known ? known->limit : default_limit;
  if (size > limit) return std::unexpected(file_errors::too_large);
  // One byte past the limit tells a file that has grown meanwhile.
  auto bytes = read_at_most(file->get(), limit + 1, static_cast<std::size_t>(size));
  if (!bytes) return std::unexpected(workspace_file_error_from_errno(bytes.error()));
  if (bytes->size() > limit) return std::unexpected(file_errors::too_large);

  FileContentResponse response;
  if (known) {
    response.content = support::encode_standard_base64(*bytes);
    response.encoding = "base64";
    response.kind = known->kind;
    response.media_type = known->media_type;
  } else if (std::string_view(*bytes).substr(0, binary_probe_bytes).find('\0') != std::string_view::npos) {
    response.encoding = "utf8";
    response.kind = "binary";
    response.media_type = "application/octet-stream";
  } else {
    response.content = support::decode_lossy(*bytes);
    response.encoding = "utf8";
    response.kind = "text";
    response.media_type = "text/plain";
  }
  const auto modified = modified_millis(metadata);
  if (!modified) return std::unexpected(file_errors::io);
  response.modified_at = *modified;
  response.name = support::is_valid_utf8(path.name) ? path.name : std::string();
  response.relative_path = path.relative_path;
  response.revision = sha256_hex(*bytes);
  response.size = size;
  return response;
}

std::expected<WorkspaceFileStat, WorkspaceFileError> stat_workspace_file(const WorkspaceRoot& root,
                                                                         std::string_view relative_path) {
  auto resolved = resolve_workspace_file_path(root, relative_path, false);
  struct stat metadata {};
  std::optional<WorkspaceFileError> failure;
  if (!resolved) {
    failure = resolved.error();
  } else if (::fstat(resolved->target.get(), &metadata) != 0) {
    failure = workspace_file_error_from_errno(errno);
  }
  if (failure) {
    if (*failure == file_errors::not_found) return WorkspaceFileStat{};
    return std::unexpected(*failure);
  }
  return WorkspaceFileStat{!S_ISDIR(metadata.st_mode), modified_millis(metadata),
                           static_cast<std::uint64_t>(metadata.st_size)};
}

std::expected<std::vector<WorkspaceDirectoryEntry>, WorkspaceFileError> list_workspace_directory(
    const WorkspaceRoot& root, std::string_view relative_path) {
  auto resolved = resolve_workspace_file_path(root, relative_path, true);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat metadata {};
  if (::fstat(resolved->target.get(), &metadata) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
  if (!S_ISDIR(metadata.st_mode)) return std::unexpected(file_errors::not_regular);

  const int opened = ::openat(resolved->target.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return std::unexpected(workspace_file_error_from_errno(errno));
  Directory directory(::fdopendir(opened));
  if (!directory) {
    const int error = errno;
    ::close(opened);
    return std::unexpected(workspace_file_error_from_errno(error));
  }

  std::vector<WorkspaceDirectoryEntry> entries;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(workspace_file_error_from_errno(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || is_save_temporary_name(name)) continue;
    struct stat own {};
    if (::fstatat(::dirfd(directory.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (entry_vanished(errno)) continue;
      return std::unexpected(workspace_file_error_from_errno(errno));
    }
    const bool is_link = S_ISLNK(own.st_mode);
    const std::string shown = support::decode_lossy(name);
    entries.push_back({support::decode_lossy((resolved->absolute_path / std::string(name)).native()), is_link,
                       !is_link && S_ISDIR(own.st_mode) ? "directory" : "file", shown,
                       join_relative_path(resolved->relative_path, shown)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const bool a_folder = a.kind == "directory";
    const bool b_folder = b.kind == "directory";
    if (a_folder != b_folder) return a_folder;
    return compare_names_naturally(a.name, b.name) < 0;
  });
  return entries;
}

}  // namespace brindlemoor::files
