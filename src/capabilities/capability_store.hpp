#pragma once
// The stored skills and plug-in connections, and which of them a target (a
// task, a thread, a terminal, ...) was given: its capability selection and
// bindings. A target gets plug-ins only once its choice has been saved;
// skills follow its enabled bindings alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/plugin_mcp_servers.hpp"
#include "storage/database.hpp"

namespace brindlemoor::capabilities {

// A skill with its current version.
struct Skill {
  std::string id;
  std::string slug;
  std::string name;
  std::string description;
  std::string source_kind;
  std::optional<std::string> source_path;
  std::int64_t version = 0;  // 0 without a current version
  std::string content_digest;
  std::string skill_markdown;
  bool enabled = false;
  std::int64_t assignment_count = 0;  // enabled skill bindings naming it, over all targets
  std::string created_at;
  std::string updated_at;
};

// One capability bound to a target; `capability_kind` is "skill" or "plugin".
struct CapabilityBinding {
  std::string id;
  std::string capability_kind;
  std::string capability_id;
  std::string target_kind;
  std::string target_id;
  std::string mode;
  bool enabled = false;
  std::string created_at;
};

// Every binding of every target, oldest first.
storage::StorageResult<std::vector<CapabilityBinding>> list_capability_bindings(storage::DatabaseHandle& database);

// Every skill, ordered by name without regard to case.
storage::StorageResult<std::vector<Skill>> list_skills(storage::DatabaseHandle& database);

// Every plug-in connection, ordered by name without regard to case.
storage::StorageResult<std::vector<agents::PluginConnection>> list_plugin_connections(
    storage::DatabaseHandle& database);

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
