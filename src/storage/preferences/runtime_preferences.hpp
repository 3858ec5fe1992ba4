#pragma once
// All user settings as one record, stored as one JSON text under
// `runtime_preferences_v2`. Readers never use the stored text as it is: they go
// through normalize_runtime_preferences (effective_preferences.hpp).

#include <expected>
#include <string>
#include <vector>

#include "storage/preferences/agent_budgets.hpp"
#include "storage/preferences/blackbox_preferences.hpp"
#include "storage/preferences/display_preferences.hpp"
#include "storage/preferences/model_providers.hpp"
#include "storage/preferences/terminal_settings.hpp"
#include "storage/preferences/usage_limits.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

// Members in declared order: the key order of the stored text and of the array form.
struct RuntimePreferences {
  std::vector<AgentUsageBudget> agent_budgets;
  BlackboxPreferences blackbox;
  // false: activating a workspace stops the terminals of every other workspace.
  bool keep_inactive_workspaces_running = false;
  std::vector<LocalModelProvider> model_providers;
  NotificationPreferences notifications;
  ResourceManagerPreferences resource_manager;
  TerminalSettings terminal;
  UsageLimitPreferences usage_limits;
  bool operator==(const RuntimePreferences&) const = default;
};
const support::RecordReader<RuntimePreferences>& record_reader(support::Tag<RuntimePreferences>);

// The eight section keys in declared order, for the stored record and for
// any record that carries the same sections under the same member names.
template <class R>
std::vector<support::Field<R>> preference_section_fields() {
  using support::field;
  return {field("agentBudgets", &R::agent_budgets),
          field("blackbox", &R::blackbox),
          field("keepInactiveWorkspacesRunning", &R::keep_inactive_workspaces_running),
          field("modelProviders", &R::model_providers),
          field("notifications", &R::notifications),
          field("resourceManager", &R::resource_manager),
          field("terminal", &R::terminal),
          field("usageLimits", &R::usage_limits)};
}

// write_preferences<Json> (preference_writing.hpp) writes every key of every
// section, optional values as null. As nlohmann::json (the effective
// preferences) every object lists its keys sorted; as nlohmann::ordered_json
// they follow the declared orders.

// Strict reading of the whole record (object or array of eight values);
// the error is the reader's text, for diagnosis only.
std::expected<RuntimePreferences, std::string> deserialize_runtime_preferences(const nlohmann::json& value);

// The compact text that is stored, keys in declared order. Fails only when a
// text of the record is not UTF-8, which a record read from JSON never holds.
std::expected<std::string, std::string> serialize_runtime_preferences(const RuntimePreferences& preferences);

}  // namespace brindlemoor::storage
