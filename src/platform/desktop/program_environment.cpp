#include "platform/desktop/program_environment.hpp"

#include <cstdlib>
#include <ranges>

namespace brindlemoor::platform {

std::optional<std::string> ProgramEnvironment::get(std::string_view name) const {
  for (const auto& [key, value] : std::views::reverse(overrides)) {
    if (key == name) return value.empty() ? std::nullopt : std::optional(value);
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace brindlemoor::platform
