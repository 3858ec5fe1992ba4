#include "agents/launch/launch_environment.hpp"

#include "agents/launch/launch_text.hpp"
#include "platform/process/program_search.hpp"

#include <string_view>

#include <unistd.h>

extern char** environ;

namespace brindlemoor::agents {

LaunchEnvironment capture_launch_environment() {
  LaunchEnvironment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  if (const auto path = environment.variables.find("PATH"); path != environment.variables.end()) {
    environment.path_directories = platform::search_path_folders(path->second);
  }
  return environment;
}

std::map<std::string, std::string> build_launch_environment(const std::map<std::string, std::string>& variables) {
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : variables) {
    if (is_valid_environment_entry(name, value)) kept.emplace_hint(kept.end(), name, value);
  }
  return kept;
}

std::optional<std::string> remove_claude_child_session_env(std::map<std::string, std::string>& variables) {
  auto entry = variables.extract("CLAUDE_CODE_CHILD_SESSION");
  if (entry.empty()) return std::nullopt;
  return std::move(entry.mapped());
}

}  // namespace brindlemoor::agents
