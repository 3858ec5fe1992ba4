#pragma once
// A name the user gave a running terminal. It sticks: the terminal no longer
// names itself from the first prompt typed nor from the titles its program
// announces.

#include <string>

#include "terminals/sessions/terminal_registry.hpp"

namespace brindlemoor::terminals {

// Renames the session of that terminal id, if one is registered, and wakes
// the output waiters; false when there is none.
bool rename_terminal_session(TerminalRegistry& registry, const std::string& terminal_id, const std::string& name);

}  // namespace brindlemoor::terminals
