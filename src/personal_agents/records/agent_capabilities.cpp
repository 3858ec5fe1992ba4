#include "personal_agents/records/agent_capabilities.hpp"

#include "capabilities/store/capability_store.hpp"
#include "personal_agents/records/agent_records.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::personal_agents {

// Built-in connectors an agent runtime can start: the others need the
// desktop to act for them.
bool is_agent_ready(const capabilities::PluginConnection& connection) {
  if (!connection.enabled || !connection.connected || connection.tool_policy == "deny") return false;
  return connection.transport != "builtin" || connection.plugin_id == "gmail" || connection.plugin_id == "youtube";
}

namespace {

// Whether `list` (the previous record's member) is an array holding the text `id`.
bool chosen_before(const nlohmann::json* previous, std::string_view member, std::string_view id) {
  if (previous == nullptr || !previous->is_object()) return false;
  const auto list = previous->find(member);
  if (list == previous->end() || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(),
                     [&](const nlohmann::json& entry) { return entry.is_string() && entry == id; });
}

bool listed_ready(const nlohmann::json& entries, std::string_view id) {
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const nlohmann::json& candidate) { return candidate["id"] == id; });
  return entry != entries.end() && (*entry)["ready"] == true;
}

}  // namespace

AgentResult<nlohmann::json> list_agent_capabilities(storage::DatabaseHandle& database) {
  auto skills = capabilities::list_skills(database);
  if (!skills) return agent_failure("Skills could not be loaded.");
  auto connections = capabilities::list_plugin_connections(database);
  if (!connections) return agent_failure("Plugins could not be loaded.");
  OfferedCapabilities offered;
  for (const auto& skill : *skills) {
    offered.skills.push_back(
        {.id = skill.id, .name = skill.name, .description = skill.description, .ready = skill.enabled});
  }
  for (const auto& connection : *connections) {
    offered.plugins.push_back({.id = connection.id,
                               .name = connection.name,
                               .description = connection.description,
                               .transport = connection.transport,
                               .policy = connection.tool_policy,
                               .ready = is_agent_ready(connection)});
  }
  return record_json(offered);
}

AgentResult<std::vector<std::string>> read_capability_ids(const nlohmann::json& value, std::string_view member) {
  std::vector<std::string> ids;
  if (!value.is_object()) return ids;
  const auto list = value.find(member);
  if (list == value.end() || list->is_null()) return ids;
  if (!list->is_array() || list->size() > capability_choice_limit) {
    return agent_failure("Choose up to 32 capabilities in each category.");
  }
  for (const auto& entry : *list) {
    if (!entry.is_string() || entry.get_ref<const std::string&>().empty() ||
        entry.get_ref<const std::string&>().size() > capability_id_byte_limit) {
      return agent_failure("A selected capability is invalid.");
    }
    ids.push_back(entry.get<std::string>());
  }
  return ids;
}

AgentResult<void> validate_capability_selection(storage::DatabaseHandle& database, const nlohmann::json& draft,
                                                const nlohmann::json* previous) {
  auto listed = list_agent_capabilities(database);
  if (!listed) return std::unexpected(std::move(listed.error()));
  constexpr std::array kinds{std::pair{"skillIds", "skills"}, std::pair{"pluginIds", "plugins"}};
  for (const auto& [member, entries] : kinds) {
    auto ids = read_capability_ids(draft, member);
    if (!ids) return std::unexpected(std::move(ids.error()));
    for (const auto& id : *ids) {
      if (chosen_before(previous, member, id) || listed_ready((*listed)[entries], id)) continue;
      return agent_failure(
          "A selected skill or connection needs setup. Refresh the list and choose an available capability.");
    }
  }
  return {};
}

}  // namespace brindlemoor::personal_agents
