#include "files/workspace/workspace_writing.hpp"

#include "files/workspace/file_revision.hpp"
#include "files/workspace/file_time.hpp"
#include "files/workspace/folder_entries.hpp"
#include "platform/atomic_file.hpp"

#include <cerrno>

namespace brindlemoor::files {
namespace {

constexpr std::size_t max_written_bytes = 8'388'608;

// True when the file is still the version the editor opened.
bool still_as_opened(const ResolvedWorkspacePath& target, const struct stat& metadata,
                     const WorkspaceFileWrite& write) {
  if (!write.expected_revision) return modified_millis(metadata) == write.expected_modified_at;
  struct stat opened {};
  auto file = open_regular_file(target, opened);
  if (!file) return false;
  auto revision = sha256_fd_hex(file->get());
  return revision && *revision == *write.expected_revision;
}

}  // namespace

std::expected<FileContentResponse, WorkspaceFileError> write_workspace_file_checked(const WorkspaceRoot& root,
                                                                                    const WorkspaceFileWrite& write) {
  if (write.content.size() > max_written_bytes) return std::unexpected(file_errors::too_large);
  // Resolution needs the target to exist, so a save never creates a file.
  auto target = resolve_workspace_file_path(root, write.relative_path, false);
  if (!target) return std::unexpected(target.error());
  struct stat metadata {};
  if (::fstat(target->target.get(), &metadata) != 0) return std::unexpected(workspace_file_error_from_errno(errno));
  if (!S_ISREG(metadata.st_mode) || !target->folder.valid()) return std::unexpected(file_errors::not_regular);
  if (!modified_millis(metadata)) return std::unexpected(file_errors::io);
  if (!still_as_opened(*target, metadata, write)) return std::unexpected(file_errors::stale);

  // The new file keeps the old one's permission bits; it holds them only
  // once its bytes are in, being private until then.
  const auto permissions = static_cast<std::filesystem::perms>(metadata.st_mode & 07777);
  const std::string temporary = save_temporary_name();
  if (auto replaced = platform::replace_file_atomically_at(target->folder.get(), target->name, temporary, write.content,
                                                           permissions);
      !replaced) {
    return std::unexpected(workspace_file_error_from_io(replaced.error().error));
  }
  return read_workspace_file_content(*target);
}

}  // namespace brindlemoor::files
