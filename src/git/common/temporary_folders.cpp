#include "git/common/temporary_folders.hpp"

#include <cerrno>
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

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, {})) {}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  if (!folder_.empty()) static_cast<void>(remove_folder_tree(folder_));
}

std::expected<PrivateTemporaryFolder, std::error_code> make_private_temporary_folder(std::string_view prefix) {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(error);
  const std::string pattern = (temporary / (std::string(prefix) + "-" + process_and_time_name() + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return PrivateTemporaryFolder(std::filesystem::path(name.data()));
}

std::expected<PrivateTemporaryFolder, GitCommandError> make_temporary_index_folder(std::string_view prefix) {
  auto folder = make_private_temporary_folder(prefix);
  if (!folder) return git_refusal(GitErrorCode::invalid_git_input);
  return std::move(*folder);
}

std::error_code remove_folder_tree(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return error;
}

}  // namespace brindlemoor::git
