#pragma once
// The last arguments of a generic agent's turn: its message, handed over so
// that the agent reads it as the message and never as an option.

#include <string>
#include <vector>

#include "agents/agent_launch_facts.hpp"

namespace brindlemoor::agents {

std::vector<std::string> turn_message_arguments(TurnMessage form, std::string message);

}  // namespace brindlemoor::agents
