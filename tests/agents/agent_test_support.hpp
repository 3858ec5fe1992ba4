#pragma once
// MCP server entries and file helpers shared by the agent tests.

#include "agents/mcp/mcp_server_entry.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace brindlemoor::testing {

inline constexpr std::string_view test_session = "0f8fad5b-d9cb-469f-a165-70867728950e";

inline agents::McpServerEntry test_entry(std::filesystem::path root) {
  return agents::McpServerEntry{.program_path = "/opt/brindlemoor/brindlemoor",
                                .browser_state_file = "/data/browser-broker.json",
                                .browser_session = std::string(test_session),
                                .root = std::move(root),
                                .plugin_servers = {}};
}

inline agents::PluginMcpServer local_server(std::string name, std::optional<std::string> command,
                                            std::vector<std::string> args = {}, bool approve = false) {
  agents::PluginMcpServer server;
  server.name = std::move(name);
  server.transport = "stdio";
  server.command = std::move(command);
  server.args = std::move(args);
  server.approve_tools = approve;
  return server;
}

inline agents::PluginMcpServer remote_server(std::string name, std::string url,
                                             std::optional<std::string> variable = std::nullopt) {
  agents::PluginMcpServer server;
  server.name = std::move(name);
  server.transport = "http";
  server.url = std::move(url);
  server.bearer_token_env_var = std::move(variable);
  return server;
}

inline std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace brindlemoor::testing
