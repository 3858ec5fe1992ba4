#include "runs/task_plugins.hpp"

#include <utility>

#include "connectors/remote_endpoint.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

namespace brindlemoor::runs {

storage::StorageResult<std::vector<agents::PluginConnection>> selected_plugin_connections(
    storage::DatabaseHandle& database, std::string_view target_kind, std::string_view target_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      "SELECT c.id, c.plugin_id, c.transport, c.configuration_json, c.tool_policy FROM plugin_connections c "
      "WHERE EXISTS(SELECT 1 FROM capability_selections WHERE target_kind = ?1 AND target_id = ?2) "
      "AND c.id IN (SELECT b.capability_id FROM capability_bindings b WHERE b.capability_kind = 'plugin' "
      "AND b.target_kind = ?1 AND b.target_id = ?2 AND b.enabled = 1) "
      "AND c.connected = 1 AND c.enabled = 1 AND c.tool_policy != 'deny' ORDER BY c.name, c.id");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(target_kind, target_id); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<agents::PluginConnection> connections;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // The query gives only connected, enabled connections.
    agents::PluginConnection connection;
    connection.connected = true;
    connection.enabled = true;
    std::string* fields[] = {&connection.id, &connection.plugin_id, &connection.transport,
                             &connection.configuration_json, &connection.tool_policy};
    for (int column = 0; column < 5; ++column) {
      auto text = rows->text(column);
      if (!text) return std::unexpected(std::move(text.error()));
      *fields[column] = std::move(*text);
    }
    connections.push_back(std::move(connection));
  }
  return connections;
}

agents::PluginConnectionChecks plugin_connection_checks(const std::filesystem::path& data_folder) {
  agents::PluginConnectionChecks checks;
  checks.bearer_credential = [data_folder](std::string_view connection_id) -> std::optional<std::string> {
    auto vault = platform::open_credential_vault(data_folder);
    if (!vault) return std::nullopt;
    auto credential = storage::read_credential_string(**vault, connection_id);
    if (!credential) return std::nullopt;
    return std::move(*credential);
  };
  checks.remote_endpoint = [](std::string_view url) { return connectors::parse_remote_endpoint_url(url); };
  return checks;
}

}  // namespace brindlemoor::runs
