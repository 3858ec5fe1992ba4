#include "storage/preferences/runtime_preferences.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<RuntimePreferences>& record_reader(support::Tag<RuntimePreferences>) {
  using R = RuntimePreferences;
  static const support::RecordReader<R> reader(
      "RuntimePreferences", support::UnknownKeys::ignore,
      {field("agentBudgets", &R::agent_budgets), field("blackbox", &R::blackbox),
       field("keepInactiveWorkspacesRunning", &R::keep_inactive_workspaces_running),
       field("modelProviders", &R::model_providers), field("notifications", &R::notifications),
       field("resourceManager", &R::resource_manager), field("terminal", &R::terminal),
       field("usageLimits", &R::usage_limits)});
  return reader;
}

template <class Json>
Json write_preferences(const RuntimePreferences& preferences) {
  Json out = Json::object();
  out["agentBudgets"] = list_value<Json>(preferences.agent_budgets);
  out["blackbox"] = write_preferences<Json>(preferences.blackbox);
  out["keepInactiveWorkspacesRunning"] = preferences.keep_inactive_workspaces_running;
  out["modelProviders"] = list_value<Json>(preferences.model_providers);
  out["notifications"] = write_preferences<Json>(preferences.notifications);
  out["resourceManager"] = write_preferences<Json>(preferences.resource_manager);
  out["terminal"] = write_preferences<Json>(preferences.terminal);
  out["usageLimits"] = write_preferences<Json>(preferences.usage_limits);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const RuntimePreferences&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const RuntimePreferences&);

std::expected<RuntimePreferences, std::string> deserialize_runtime_preferences(const nlohmann::json& value) {
  auto record = record_reader(support::Tag<RuntimePreferences>{}).read(value);
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

std::expected<std::string, std::string> serialize_runtime_preferences(const RuntimePreferences& preferences) {
  try {
    return write_preferences<nlohmann::ordered_json>(preferences).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace brindlemoor::storage
