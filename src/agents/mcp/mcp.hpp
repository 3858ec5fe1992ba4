#pragma once
// The MCP servers a launched agent receives and the forms its configuration
// takes: arguments, JSON and files in the working folder, the plug-in servers,
// and the browser tools.

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "agents/mcp/config_file_io.hpp"
#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_config_arguments.hpp"
#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "agents/mcp/mcp_server_lists.hpp"
#include "agents/mcp/plugin_mcp_servers.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"
