#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brindlemoor::agents {

// A program ready to start: its full path, its arguments and its complete
// environment.
struct AgentLaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Ordered by name.
  std::map<std::string, std::string> environment;
};

}  // namespace brindlemoor::agents
