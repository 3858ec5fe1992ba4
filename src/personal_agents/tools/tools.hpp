#pragma once
// The tools an agent calls during a turn and the private tool server of each
// turn: catalogue, collaboration, memory, presentation and routine tools.

#include "personal_agents/tools/agent_tool_catalogue.hpp"
