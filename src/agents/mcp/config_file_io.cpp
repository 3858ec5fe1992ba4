#include "agents/mcp/config_file_io.hpp"

#include "platform/atomic_file.hpp"
#include "support/random/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace brindlemoor::agents {
namespace {

using platform::UniqueFd;

UniqueFd open_child_folder(int parent, const std::string& name) {
  UniqueFd child(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat facts {};
  if (!child.valid() || ::fstat(child.get(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return UniqueFd();
  return child;
}

}  // namespace

UniqueFd open_folder_without_links(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return UniqueFd();
  UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const auto& component : folder.relative_path()) {
    const std::string& name = component.native();
    if (name.empty() || name == ".") continue;
    if (name == ".." || !current.valid()) return UniqueFd();
    current = open_child_folder(current.get(), name);
  }
  return current;
}

UniqueFd create_folders_without_links(UniqueFd start, const std::vector<std::string>& relative_folders) {
  UniqueFd current = std::move(start);
  for (const auto& name : relative_folders) {
    if (!current.valid()) break;
    if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
    current = open_child_folder(current.get(), name);
  }
  return current;
}

std::expected<std::optional<ExistingFile>, FileReadError> read_file_at(int folder, const std::string& name,
                                                                       std::size_t max_bytes) {
  UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(FileReadError::unreadable);
  }
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::unexpected(FileReadError::unreadable);
  if (static_cast<std::size_t>(facts.st_size) > max_bytes) return std::unexpected(FileReadError::too_long);

  ExistingFile existing{.content = {}, .mode = facts.st_mode & 07777};
  // One byte more than allowed tells a file that grew since fstat.
  existing.content.resize(max_bytes + 1);
  std::size_t filled = 0;
  while (filled < existing.content.size()) {
    const ssize_t got = ::read(file.get(), existing.content.data() + filled, existing.content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(FileReadError::unreadable);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) return std::unexpected(FileReadError::too_long);
  existing.content.resize(filled);
  return existing;
}

bool write_file_at(int folder, const std::string& name, std::string_view content, mode_t mode) {
  const std::string temporary = "." + name + "." + support::new_uuid_text() + ".tmp";
  return platform::replace_file_atomically_at(folder, name, temporary, content,
                                              static_cast<std::filesystem::perms>(mode & 0777))
      .has_value();
}

}  // namespace brindlemoor::agents
