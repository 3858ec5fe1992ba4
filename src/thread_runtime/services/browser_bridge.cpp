#include "thread_runtime/services/browser_bridge.hpp"

#include <algorithm>
#include <system_error>

#include "agents/mcp/mcp_server_lists.hpp"
#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "platform/process/own_executable.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<agents::McpServerEntry> prepare_thread_browser_bridge(const fs::path& data_folder,
                                                                    storage::DatabaseHandle& database,
                                                                    std::string_view thread_id,
                                                                    const fs::path& worktree) {
  const auto program = platform::own_executable_path();
  if (!program) return std::nullopt;
  auto entry =
      agents::make_mcp_server_entry(*program, data_folder / "browser-broker.json", std::string(thread_id), worktree);
  if (!entry) return std::nullopt;
  // Connections that cannot be read are left out rather than keeping the thread from starting.
  auto connections = capabilities::selected_plugin_connections(database, "thread", thread_id);
  const std::vector<agents::PluginConnection> none;
  return agents::build_agent_mcp_servers(std::move(*entry), connections ? *connections : none, false, false,
                                         capabilities::plugin_connection_checks(data_folder));
}

bool build_thread_browser_mcp_entry(CodexTurnSettings& settings, const agents::McpServerEntry& bridge) {
  for (const auto* path : {&bridge.program_path, &bridge.browser_state_file, &bridge.root}) {
    if (!agents::is_safe_absolute_path(*path)) return false;
  }
  if (!std::ranges::equal(bridge.root, settings.worktree)) return false;
  auto session = support::parse_uuid(bridge.browser_session);
  if (!session || session->version() != 4 || !session->has_rfc4122_variant()) return false;
  auto program = agents::path_text(bridge.program_path);
  auto root = agents::path_text(bridge.root);
  auto state_file = agents::path_text(bridge.browser_state_file);
  if (!program || !root || !state_file) return false;

  auto approved = bridge.plugin_servers;
  for (auto& server : approved) server.approve_tools = true;
  json servers = agents::build_codex_mcp_server_entries(approved);
  servers["brindlemoor_browser"] = {{"command", *program},
                                    {"args", {agents::browser_mcp_option}},
                                    {"env",
                                     {{"BRINDLEMOOR_BROWSER_ROOT", *root},
                                      {"BRINDLEMOOR_BROWSER_SESSION", bridge.browser_session},
                                      {"BRINDLEMOOR_BROWSER_STATE_FILE", *state_file}}},
                                    {"default_tools_approval_mode", "approve"},
                                    {"startup_timeout_sec", 15},
                                    {"required", true}};
  json configuration = {{"mcp_servers", std::move(servers)}};
  try {
    if (configuration.dump().size() > browser_configuration_bytes) return false;
  } catch (const json::exception&) {
    return false;
  }
  settings.configuration = std::move(configuration);
  return true;
}

}  // namespace brindlemoor::thread_runtime
