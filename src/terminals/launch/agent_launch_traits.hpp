#pragma once
// What the command line of each agent program needs to know about its
// adapter, as the adapter manifest says: the program name, whether full
// access is a command-line flag, and whether a model and a reasoning effort
// can be chosen. Gemini CLI, Aider and DeepSeek share the unsupported row.

#include "records/agent_kind.hpp"

#include <string_view>

namespace brindlemoor::terminals {

struct AgentLaunchTraits {
  std::string_view program;  // empty for the unsupported row
  bool full_access_flag = false;
  bool model_selection = false;
  bool effort_selection = false;
};

AgentLaunchTraits agent_launch_traits(agents::AgentKind kind);

}  // namespace brindlemoor::terminals
