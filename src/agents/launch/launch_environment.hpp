#pragma once
// The environment in which a launch resolves its program and from which its
// variables start: the folders of this process's PATH and its variables.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::agents {

struct LaunchEnvironment {
  // The absolute folders of PATH, in order.
  std::vector<std::filesystem::path> path_directories;
  // The interpreter of script programs; never set when captured here.
  std::optional<std::filesystem::path> command_interpreter;
  // Ordered by name, byte by byte.
  std::map<std::string, std::string> variables;
};

// This process's PATH folders and all its variables.
LaunchEnvironment capture_launch_environment();

// The entries that obey the environment entry rule; the others are left out.
std::map<std::string, std::string> build_launch_environment(const std::map<std::string, std::string>& variables);

// Takes "CLAUDE_CODE_CHILD_SESSION" out, so that an agent started from
// inside another agent's session does not think it is that session's child.
std::optional<std::string> remove_claude_child_session_env(std::map<std::string, std::string>& variables);

}  // namespace brindlemoor::agents
