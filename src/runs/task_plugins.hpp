#pragma once
// The plug-in connections an agent run of a task is given, and what the
// credential store and the endpoint rules say about each.

#include <filesystem>
#include <string_view>
#include <vector>

#include "agents/plugin_mcp_servers.hpp"
#include "storage/database.hpp"

namespace brindlemoor::runs {

// The connections the target's enabled plug-in bindings name, when the
// target has a saved selection at all, that are connected, enabled and not
// set to "deny"; ordered by name. No selection gives none: connecting a
// plug-in never exposes it to agents by itself.
storage::StorageResult<std::vector<agents::PluginConnection>> selected_plugin_connections(
    storage::DatabaseHandle& database, std::string_view target_kind, std::string_view target_id);

// Bearer credentials from this process's credential store in `data_folder`,
// remote endpoints by the endpoint URL rule. The built-in connectors and the
// remote sign-in have no service here yet, so their connections are not ready.
agents::PluginConnectionChecks plugin_connection_checks(const std::filesystem::path& data_folder);

}  // namespace brindlemoor::runs
