#include "git/temporary_folders.hpp"

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

namespace brindlemoor::git {

std::string process_and_time_name() {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  const auto nanoseconds = since_epoch.count() < 0 ? 0 : since_epoch.count();
  return std::to_string(::getpid()) + "-" + std::to_string(nanoseconds);
}

TemporaryIndexFolder::TemporaryIndexFolder(TemporaryIndexFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, {})) {}

TemporaryIndexFolder::~TemporaryIndexFolder() {
  if (!folder_.empty()) static_cast<void>(remove_folder_tree(folder_));
}

std::expected<TemporaryIndexFolder, GitCommandError> make_temporary_index_folder(std::string_view prefix) {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(GitCommandError{GitErrorCode::invalid_git_input, {}});
  const std::string pattern = (temporary / (std::string(prefix) + "-" + process_and_time_name() + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(GitCommandError{GitErrorCode::invalid_git_input, {}});
  return TemporaryIndexFolder(std::filesystem::path(name.data()));
}

std::error_code remove_folder_tree(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return error;
}

}  // namespace brindlemoor::git
