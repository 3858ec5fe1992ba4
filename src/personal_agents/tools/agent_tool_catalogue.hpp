#pragma once
// The ten tools a personal agent's runtime is offered during a turn, as the
// MCP bridge announces them: names, descriptions and input schemas. The
// schemas are advice to the runtime; every tool checks what it reads itself.

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// [{name, description, inputSchema}, ...] in the order the runtime lists them.
nlohmann::json build_personal_agent_mcp_tool_schemas();

}  // namespace brindlemoor::personal_agents
