#include "capabilities/capability_store.hpp"

#include <algorithm>
#include <utility>

#include "support/time_text.hpp"
#include "support/uuid.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

template <class T>
std::unexpected<storage::StorageError> failed(StorageResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

// Columns: id, plugin_id, transport, configuration_json, connected, enabled, tool_policy.
StorageResult<std::vector<agents::PluginConnection>> read_connections(storage::Statement& rows) {
  std::vector<agents::PluginConnection> connections;
  while (true) {
    auto more = rows.step();
    if (!more) return failed(more);
    if (!*more) break;
    agents::PluginConnection connection;
    for (auto [column, field] : {std::pair{0, &connection.id}, std::pair{1, &connection.plugin_id},
                                 std::pair{2, &connection.transport}, std::pair{3, &connection.configuration_json},
                                 std::pair{6, &connection.tool_policy}}) {
      auto text = rows.text(column);
      if (!text) return failed(text);
      *field = std::move(*text);
    }
    for (auto [column, flag] : {std::pair{4, &connection.connected}, std::pair{5, &connection.enabled}}) {
      auto value = rows.int64(column);
      if (!value) return failed(value);
      *flag = *value != 0;
    }
    connections.push_back(std::move(connection));
  }
  return connections;
}

StorageResult<bool> row_exists(storage::Connection& connection, std::string_view table, const std::string& id) {
  auto query = connection.prepare("SELECT EXISTS(SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)");
  if (!query) return failed(query);
  if (auto bound = query->bind_all(id); !bound) return failed(bound);
  auto stepped = query->step();
  if (!stepped) return failed(stepped);
  auto value = query->int64(0);
  if (!value) return failed(value);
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

}  // namespace

StorageResult<std::vector<CapabilityBinding>> list_capability_bindings(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return failed(db);
  auto rows = db->connection().prepare(
      "SELECT id, capability_kind, capability_id, target_kind, target_id, mode, enabled, created_at FROM "
      "capability_bindings ORDER BY created_at");
  if (!rows) return failed(rows);
  std::vector<CapabilityBinding> bindings;
  while (true) {
    auto more = rows->step();
    if (!more) return failed(more);
    if (!*more) break;
    CapabilityBinding binding;
    for (auto [column, field] :
         {std::pair{0, &binding.id}, std::pair{1, &binding.capability_kind}, std::pair{2, &binding.capability_id},
          std::pair{3, &binding.target_kind}, std::pair{4, &binding.target_id}, std::pair{5, &binding.mode},
          std::pair{7, &binding.created_at}}) {
      auto text = rows->text(column);
      if (!text) return failed(text);
      *field = std::move(*text);
    }
    auto enabled = rows->int64(6);
    if (!enabled) return failed(enabled);
    binding.enabled = *enabled != 0;
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

StorageResult<std::vector<Skill>> list_skills(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return failed(db);
  auto rows = db->connection().prepare(
      "SELECT s.id, s.slug, s.name, s.description, s.source_kind, s.source_path, COALESCE(v.version, 0), "
      "COALESCE(v.content_digest, ''), COALESCE(v.skill_markdown, ''), s.enabled, (SELECT COUNT(*) FROM "
      "capability_bindings b WHERE b.capability_kind='skill' AND b.capability_id=s.id AND b.enabled=1), "
      "s.created_at, s.updated_at FROM skills s LEFT JOIN skill_versions v ON v.id=s.current_version_id "
      "ORDER BY s.name COLLATE NOCASE");
  if (!rows) return failed(rows);
  std::vector<Skill> skills;
  while (true) {
    auto more = rows->step();
    if (!more) return failed(more);
    if (!*more) break;
    Skill skill;
    for (auto [column, field] : {std::pair{0, &skill.id}, std::pair{1, &skill.slug}, std::pair{2, &skill.name},
                                 std::pair{3, &skill.description}, std::pair{4, &skill.source_kind},
                                 std::pair{7, &skill.content_digest}, std::pair{8, &skill.skill_markdown},
                                 std::pair{11, &skill.created_at}, std::pair{12, &skill.updated_at}}) {
      auto text = rows->text(column);
      if (!text) return failed(text);
      *field = std::move(*text);
    }
    auto path = rows->optional_text(5);
    if (!path) return failed(path);
    skill.source_path = std::move(*path);
    for (auto [column, number] : {std::pair{6, &skill.version}, std::pair{10, &skill.assignment_count}}) {
      auto value = rows->int64(column);
      if (!value) return failed(value);
      *number = *value;
    }
    auto enabled = rows->int64(9);
    if (!enabled) return failed(enabled);
    skill.enabled = *enabled != 0;
    skills.push_back(std::move(skill));
  }
  return skills;
}

StorageResult<std::vector<agents::PluginConnection>> list_plugin_connections(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return failed(db);
  auto rows = db->connection().prepare(
      "SELECT id, plugin_id, transport, configuration_json, connected, enabled, tool_policy FROM plugin_connections "
      "ORDER BY name COLLATE NOCASE");
  if (!rows) return failed(rows);
  return read_connections(*rows);
}

StorageResult<void> replace_capability_bindings(storage::DatabaseHandle& database, std::string_view target_kind,
                                                std::string_view target_id, std::span<const std::string> skill_ids,
                                                std::span<const std::string> plugin_ids) {
  const std::string now = support::now_rfc3339();
  const auto skills = first_occurrences(skill_ids);
  const auto plugins = first_occurrences(plugin_ids);
  auto db = storage::lock_database(database);
  if (!db) return failed(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    for (const auto& [table, ids] : {std::pair{"skills", &skills}, std::pair{"plugin_connections", &plugins}}) {
      for (const auto& id : *ids) {
        auto exists = row_exists(connection, table, id);
        if (!exists) return failed(exists);
        if (!*exists) return std::unexpected(storage::StorageError::invalid_input());
      }
    }
    if (auto selected = connection.execute(
            "INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES (?, ?, ?) "
            "ON CONFLICT(target_kind, target_id) DO UPDATE SET updated_at=excluded.updated_at",
            target_kind, target_id, now);
        !selected) {
      return failed(selected);
    }
    if (auto cleared = connection.execute("DELETE FROM capability_bindings WHERE target_kind=? AND target_id=?",
                                          target_kind, target_id);
        !cleared) {
      return failed(cleared);
    }
    for (const auto& [kind, ids] : {std::pair{"skill", &skills}, std::pair{"plugin", &plugins}}) {
      for (const auto& id : *ids) {
        if (auto bound = connection.execute(
                "INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, mode, "
                "enabled, created_at) VALUES (?, ?, ?, ?, ?, 'explicit', 1, ?)",
                support::new_uuid_text(), kind, id, target_kind, target_id, now);
            !bound) {
          return failed(bound);
        }
      }
    }
    return {};
  });
}

StorageResult<std::vector<agents::PluginConnection>> selected_plugin_connections(storage::DatabaseHandle& database,
                                                                                std::string_view target_kind,
                                                                                std::string_view target_id) {
  auto db = storage::lock_database(database);
  if (!db) return failed(db);
  auto rows = db->connection().prepare(
      "SELECT c.id, c.plugin_id, c.transport, c.configuration_json, c.connected, c.enabled, c.tool_policy "
      "FROM plugin_connections c "
      "WHERE EXISTS(SELECT 1 FROM capability_selections WHERE target_kind = ?1 AND target_id = ?2) "
      "AND c.id IN (SELECT b.capability_id FROM capability_bindings b WHERE b.capability_kind = 'plugin' "
      "AND b.target_kind = ?1 AND b.target_id = ?2 AND b.enabled = 1) "
      "AND c.connected = 1 AND c.enabled = 1 AND c.tool_policy != 'deny' ORDER BY c.name COLLATE NOCASE");
  if (!rows) return failed(rows);
  if (auto bound = rows->bind_all(target_kind, target_id); !bound) return failed(bound);
  return read_connections(*rows);
}

}  // namespace brindlemoor::capabilities
