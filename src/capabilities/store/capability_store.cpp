#include "capabilities/store/capability_store.hpp"

#include <algorithm>
#include <utility>

#include "capabilities/store/capability_binding_store.hpp"
#include "capabilities/store/row_lists.hpp"
#include "capabilities/store/store_failure.hpp"
#include "capabilities/store/stored_json.hpp"
#include "storage/engine/row_table.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

// What a launch needs of a connection.
const auto& launch_connection_row() {
  using R = agents::PluginConnection;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("c.id", &R::id), column("c.plugin_id", &R::plugin_id), column("c.transport", &R::transport),
      column("c.configuration_json", &R::configuration_json), column("c.connected", &R::connected),
      column("c.enabled", &R::enabled), column("c.tool_policy", &R::tool_policy));
  return table;
}

StorageResult<bool> row_exists(storage::Connection& connection, std::string_view table, const std::string& id) {
  auto query = connection.prepare("SELECT EXISTS(SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)");
  if (!query) return store_failure(query);
  if (auto bound = query->bind_all(id); !bound) return store_failure(bound);
  auto stepped = query->step();
  if (!stepped) return store_failure(stepped);
  auto value = query->int64(0);
  if (!value) return store_failure(value);
  return *value != 0;
}

// The ids in order, each once: a second binding of one capability to the
// same target would break the table's uniqueness.
std::vector<std::string> first_occurrences(std::span<const std::string> ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    if (std::ranges::find(kept, id) == kept.end()) kept.push_back(id);
  }
  return kept;
}

const auto& plugin_connection_row() {
  using R = PluginConnection;
  using storage::column;
  static const auto table =
      storage::row_table<R>(column("id", &R::id), column("plugin_id", &R::plugin_id), column("name", &R::name),
                            column("description", &R::description), column("transport", &R::transport),
                            storage::custom_column("configuration_json", &R::configuration, stored_json_column),
                            column("connected", &R::connected), column("enabled", &R::enabled),
                            column("health", &R::health), column("tool_policy", &R::tool_policy),
                            column("created_at", &R::created_at), column("updated_at", &R::updated_at));
  return table;
}

const auto& selection_row() {
  using R = CapabilitySelection;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("target_kind", &R::target_kind), column("target_id", &R::target_id), column("updated_at", &R::updated_at));
  return table;
}

const auto& skill_row() {
  using R = Skill;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("s.id", &R::id), column("s.slug", &R::slug), column("s.name", &R::name),
      column("s.description", &R::description), column("s.source_kind", &R::source_kind),
      column("s.source_path", &R::source_path), column("COALESCE(v.version, 0)", &R::version),
      column("COALESCE(v.content_digest, '')", &R::content_digest),
      column("COALESCE(v.skill_markdown, '')", &R::skill_markdown), column("s.enabled", &R::enabled),
      column("(SELECT COUNT(*) FROM capability_bindings b WHERE b.capability_kind='skill' AND "
             "b.capability_id=s.id AND b.enabled=1)",
             &R::assignment_count),
      column("s.created_at", &R::created_at), column("s.updated_at", &R::updated_at));
  return table;
}

}  // namespace

StorageResult<std::vector<CapabilityBinding>> list_capability_bindings(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return binding_store::all(db->connection());
}

StorageResult<std::vector<CapabilitySelection>> list_capability_selections(storage::DatabaseHandle& database) {
  return list_table_rows(database, selection_row(), "FROM capability_selections ORDER BY updated_at");
}

StorageResult<std::vector<Skill>> list_skills(storage::DatabaseHandle& database) {
  return list_table_rows(database, skill_row(),
                         "FROM skills s LEFT JOIN skill_versions v ON v.id=s.current_version_id "
                         "ORDER BY s.name COLLATE NOCASE");
}

StorageResult<std::vector<PluginConnection>> list_plugin_connections(storage::DatabaseHandle& database) {
  return list_table_rows(database, plugin_connection_row(), "FROM plugin_connections ORDER BY name COLLATE NOCASE");
}

std::optional<PluginConnection> find_plugin_connection_by_id(std::vector<PluginConnection> connections,
                                                             const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const auto found = std::ranges::find(connections, *id, &PluginConnection::id);
  if (found == connections.end()) return std::nullopt;
  return std::move(*found);
}

std::optional<PluginConnection> find_youtube_connection_by_id(std::vector<PluginConnection> connections,
                                                              std::string_view id) {
  const auto found = std::ranges::find_if(
      connections, [id](const PluginConnection& c) { return c.id == id && c.plugin_id == "youtube"; });
  if (found == connections.end()) return std::nullopt;
  return std::move(*found);
}

StorageResult<void> delete_plugin_connection_rows(storage::DatabaseHandle& database, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    if (auto unbound = binding_store::remove_of_plugin(connection, id); !unbound) {
      return store_failure(unbound);
    }
    if (auto deleted = connection.execute("DELETE FROM plugin_connections WHERE id=?", id); !deleted) {
      return store_failure(deleted);
    }
    return {};
  });
}

StorageResult<void> upsert_plugin_connection(storage::DatabaseHandle& database, const PluginConnection& connection) {
  auto configuration = stored_json_text(connection.configuration);
  if (!configuration) return std::unexpected(configuration.error());
  auto written = execute_locked(
      database,
      "INSERT INTO plugin_connections (id, plugin_id, name, description, transport, configuration_json, connected, "
      "enabled, health, tool_policy, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET plugin_id=excluded.plugin_id, name=excluded.name, "
      "description=excluded.description, transport=excluded.transport, "
      "configuration_json=excluded.configuration_json, connected=excluded.connected, enabled=excluded.enabled, "
      "health=excluded.health, tool_policy=excluded.tool_policy, updated_at=excluded.updated_at",
      connection.id, connection.plugin_id, connection.name, connection.description, connection.transport,
      *configuration, connection.connected, connection.enabled, connection.health, connection.tool_policy,
      connection.created_at, connection.updated_at);
  if (!written) return store_failure(written);
  return {};
}

agents::PluginConnection launch_view(const PluginConnection& connection) {
  return agents::PluginConnection{
      .id = connection.id,
      .plugin_id = connection.plugin_id,
      .transport = connection.transport,
      .configuration_json = connection.configuration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      .connected = connection.connected,
      .enabled = connection.enabled,
      .tool_policy = connection.tool_policy};
}

StorageResult<void> write_capability_choice(storage::Connection& connection, std::string_view target_kind,
                                            std::string_view target_id, std::span<const std::string> skill_ids,
                                            std::span<const std::string> plugin_ids, std::string_view now) {
  if (auto selected =
          connection.execute("INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES (?, ?, ?) "
                             "ON CONFLICT(target_kind, target_id) DO UPDATE SET updated_at=excluded.updated_at",
                             target_kind, target_id, now);
      !selected) {
    return store_failure(selected);
  }
  if (auto cleared = binding_store::remove_of_target(connection, target_kind, target_id); !cleared) {
    return store_failure(cleared);
  }
  for (const auto& [kind, ids] : {std::pair{"skill", skill_ids}, std::pair{"plugin", plugin_ids}}) {
    for (const auto& id : ids) {
      if (auto bound = binding_store::insert_explicit(connection, support::new_uuid_text(), kind, id, target_kind,
                                                      target_id, now);
          !bound) {
        return store_failure(bound);
      }
    }
  }
  return {};
}

StorageResult<void> replace_capability_bindings(storage::DatabaseHandle& database, std::string_view target_kind,
                                                std::string_view target_id, std::span<const std::string> skill_ids,
                                                std::span<const std::string> plugin_ids) {
  const std::string now = support::now_rfc3339();
  const auto skills = first_occurrences(skill_ids);
  const auto plugins = first_occurrences(plugin_ids);
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    for (const auto& [table, ids] : {std::pair{"skills", &skills}, std::pair{"plugin_connections", &plugins}}) {
      for (const auto& id : *ids) {
        auto exists = row_exists(connection, table, id);
        if (!exists) return store_failure(exists);
        if (!*exists) return std::unexpected(storage::StorageError::invalid_input());
      }
    }
    return write_capability_choice(connection, target_kind, target_id, skills, plugins, now);
  });
}

StorageResult<std::vector<agents::PluginConnection>> selected_plugin_connections(storage::DatabaseHandle& database,
                                                                                 std::string_view target_kind,
                                                                                 std::string_view target_id) {
  return list_table_rows(
      database, launch_connection_row(),
      "FROM plugin_connections c "
      "WHERE EXISTS(SELECT 1 FROM capability_selections WHERE target_kind = ?1 AND target_id = ?2) "
      "AND c.id IN (SELECT b.capability_id FROM capability_bindings b WHERE b.capability_kind = 'plugin' "
      "AND b.target_kind = ?1 AND b.target_id = ?2 AND b.enabled = 1) "
      "AND c.connected = 1 AND c.enabled = 1 AND c.tool_policy != 'deny' ORDER BY c.name COLLATE NOCASE",
      target_kind, target_id);
}

}  // namespace brindlemoor::capabilities
