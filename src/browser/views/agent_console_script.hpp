#pragma once
// The script that keeps an agent's view's console output for the agent: the
// page global `__brindlemoorAgentConsole`, at most 200 entries {level, args}.

#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::size_t agent_console_entries = 200;

std::string_view agent_console_capture_script();

}  // namespace brindlemoor::browser
