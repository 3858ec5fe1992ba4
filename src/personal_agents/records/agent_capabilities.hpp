#pragma once
// The skills and plug-in connections a personal agent may be given, and the
// check that a saved choice names only ready ones. The agent keeps its
// choice in its own record, not in the capability store's bindings.

#include "capabilities/store/capability_records.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "storage/engine/database.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t capability_choice_limit = 32;
inline constexpr std::size_t capability_id_byte_limit = 200;

// Enabled, connected, not denied, and for a built-in connector one that an
// agent runtime can start itself (Gmail, YouTube).
bool is_agent_ready(const capabilities::PluginConnection& connection);

// {skills: [{id, name, description, ready}], plugins: [{id, name,
// description, transport, policy, ready}]} in the store's order (by name,
// without regard to case).
AgentResult<nlohmann::json> list_agent_capabilities(storage::DatabaseHandle& database);

// The texts in `member` of `value`: none for a value that is not an object
// or a member that is missing or null; else at most 32 texts of 1 to 200
// bytes, in their order.
AgentResult<std::vector<std::string>> read_capability_ids(const nlohmann::json& value, std::string_view member);

// That `draft`'s `skillIds` and `pluginIds` name only ready capabilities; on
// an edit, `previous` (the stored record) keeps allowed what it chose before.
AgentResult<void> validate_capability_selection(storage::DatabaseHandle& database, const nlohmann::json& draft,
                                                const nlohmann::json* previous);

}  // namespace brindlemoor::personal_agents
