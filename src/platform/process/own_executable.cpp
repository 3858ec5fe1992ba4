#include "platform/process/own_executable.hpp"

#include <system_error>

namespace brindlemoor::platform {

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace brindlemoor::platform
