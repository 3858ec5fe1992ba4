#include "platform/private_folders.hpp"

#include "platform/errno_code.hpp"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (auto at = folder; !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_code(errno));
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

std::expected<void, std::error_code> make_folder_private(const std::filesystem::path& folder) {
  struct stat entry {};
  if (::stat(folder.c_str(), &entry) != 0) return std::unexpected(errno_code(errno));
  if (!S_ISDIR(entry.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  const bool shared = (entry.st_mode & S_ISVTX) != 0;
  const bool open_to_others = (entry.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  if (entry.st_uid != ::geteuid() || shared || !open_to_others) return {};
  if (::chmod(folder.c_str(), entry.st_mode & (S_IRWXU | S_ISGID)) != 0) return std::unexpected(errno_code(errno));
  return {};
}

}  // namespace brindlemoor::platform
