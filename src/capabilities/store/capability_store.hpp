#pragma once
// The stored skills and plug-in connections, and which of them a target (a
// task, a thread, a terminal, ...) was given: its capability selection and
// bindings. A target gets plug-ins only once its choice has been saved;
// skills follow its enabled bindings alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/store/capability_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

// Every binding of every target, oldest first.
storage::StorageResult<std::vector<CapabilityBinding>> list_capability_bindings(storage::DatabaseHandle& database);

// Every selection, oldest first.
storage::StorageResult<std::vector<CapabilitySelection>> list_capability_selections(storage::DatabaseHandle& database);

// Every skill, ordered by name without regard to case.
storage::StorageResult<std::vector<Skill>> list_skills(storage::DatabaseHandle& database);

// Every plug-in connection with its stored health, ordered by name without
// regard to case.
storage::StorageResult<std::vector<PluginConnection>> list_plugin_connections(storage::DatabaseHandle& database);

// The connection whose id equals `id` byte for byte, taken out of the list;
// none without an id.
std::optional<PluginConnection> find_plugin_connection_by_id(std::vector<PluginConnection> connections,
                                                             const std::optional<std::string>& id);

// The connection whose id equals `id` byte for byte and whose plug-in id is
// exactly "youtube", taken out of the list.
std::optional<PluginConnection> find_youtube_connection_by_id(std::vector<PluginConnection> connections,
                                                              std::string_view id);

// Inserts the connection, or replaces every column of the row with its id
// but the first `created_at`. The configuration is stored as compact JSON
// with its keys in byte order.
storage::StorageResult<void> upsert_plugin_connection(storage::DatabaseHandle& database,
                                                      const PluginConnection& connection);

// Deletes the connection's "plugin" bindings and then its row, in one
// transaction. An unknown id changes nothing.
storage::StorageResult<void> delete_plugin_connection_rows(storage::DatabaseHandle& database, std::string_view id);

// What the agent launch reads of a connection.
agents::PluginConnection launch_view(const PluginConnection& connection);

// Writes the target's selection and replaces its bindings with one enabled
// explicit binding per id, inside the caller's transaction; the ids are
// taken as given, neither checked nor made unique.
storage::StorageResult<void> write_capability_choice(storage::Connection& connection, std::string_view target_kind,
                                                     std::string_view target_id, std::span<const std::string> skill_ids,
                                                     std::span<const std::string> plugin_ids, std::string_view now);

// Saves the target's explicit choice as a whole: its selection, and one
// enabled explicit binding per skill id and per plug-in id, all in one
// transaction. An id that names no stored skill or connection is refused
// (InvalidInput) and nothing changes. An id listed twice is bound once.
storage::StorageResult<void> replace_capability_bindings(storage::DatabaseHandle& database,
                                                         std::string_view target_kind, std::string_view target_id,
                                                         std::span<const std::string> skill_ids,
                                                         std::span<const std::string> plugin_ids);

// The connections the target's enabled plug-in bindings name, when the
// target has a saved selection at all, that are connected, enabled and not
// set to "deny"; in the order of list_plugin_connections. No selection
// gives none: connecting a plug-in never exposes it to agents by itself.
storage::StorageResult<std::vector<agents::PluginConnection>> selected_plugin_connections(
    storage::DatabaseHandle& database, std::string_view target_kind, std::string_view target_id);

}  // namespace brindlemoor::capabilities
