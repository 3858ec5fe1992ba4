#include "platform/process/program_search.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {
bool is_executable_file(const std::filesystem::path& candidate) {
  struct stat info {};
  if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0;
}

std::vector<std::filesystem::path> search_path_folders(std::string_view search_path) {
  std::vector<std::filesystem::path> folders;
  while (true) {
    const auto separator = search_path.find(':');
    std::filesystem::path folder(search_path.substr(0, separator));
    if (folder.is_absolute()) folders.push_back(std::move(folder));
    if (separator == std::string_view::npos) return folders;
    search_path.remove_prefix(separator + 1);
  }
}

std::optional<std::filesystem::path> find_in_search_path(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  for (const auto& folder : search_path_folders(search_path)) {
    auto candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::vector<std::pair<std::string, std::string>>& environment) {
  if (program.find('/') != std::string_view::npos) {
    std::filesystem::path path(program);
    if (path.is_absolute()) return path;
    return std::nullopt;
  }
  const std::string* given_path = nullptr;
  for (const auto& [name, value] : environment) {
    if (name == "PATH") given_path = &value;
  }
  if (given_path != nullptr) {
    if (auto found = find_in_search_path(program, *given_path)) return found;
  }
  if (const char* own_path = std::getenv("PATH")) return find_in_search_path(program, own_path);
  return std::nullopt;
}

}  // namespace brindlemoor::platform
