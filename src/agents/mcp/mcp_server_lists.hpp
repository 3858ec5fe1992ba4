#pragma once
// The plug-in servers in the two list forms that other subsystems hand to
// agents themselves: the server table of a Codex thread and the server list
// of an Agent Client Protocol session.

#include "agents/mcp/mcp_server_entry.hpp"

#include <span>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

// {name: {"url"} or {"args","command"}, with "bearer_token_env_var" and
// "default_tools_approval_mode" when they apply}, keys in ascending order.
nlohmann::json build_codex_mcp_server_entries(std::span<const PluginMcpServer> servers);

// One object per server in list order: {"type":"http","name","url","headers"}
// for remote servers, {"name","command","args","env"} for local ones. The
// headers carry a server's bearer token: the list holds secrets.
nlohmann::json build_acp_mcp_servers_json(std::span<const PluginMcpServer> servers);

}  // namespace brindlemoor::agents
