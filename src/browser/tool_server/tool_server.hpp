#pragma once
// The browser tool server that an agent starts as its MCP server.

#include "browser/tool_server/browser_tool_server.hpp"
