#pragma once
// What the credential store and the endpoint rules say about the plug-in
// connections an agent is given, whether for a task, a thread or a terminal.

#include <filesystem>

#include "agents/mcp/plugin_mcp_servers.hpp"

namespace brindlemoor::capabilities {

// An enabled, connected "http" connection of mode "brindlemoor-oauth" whose
// stored OAuth credential loads and checks.
bool remote_plugin_oauth_is_connected(const std::filesystem::path& data_folder,
                                      const agents::PluginConnection& connection);

// A built-in Gmail connection that is connected and enabled, has a Gmail
// permission pack and whose stored Gmail credential loads and checks.
bool gmail_connection_is_ready(const std::filesystem::path& data_folder, const agents::PluginConnection& connection);

// A connected "builtin" YouTube connection (enabled or not) whose
// configuration names a channel id and a YouTube permission pack, and whose
// stored YouTube credential loads and checks.
bool youtube_connection_is_ready(const std::filesystem::path& data_folder, const agents::PluginConnection& connection);

// Bearer credentials, the remote sign-in's and Gmail's and YouTube's credentials from
// this process's credential store in `data_folder`, remote endpoints by the
// endpoint URL rule.
agents::PluginConnectionChecks plugin_connection_checks(const std::filesystem::path& data_folder);

}  // namespace brindlemoor::capabilities
