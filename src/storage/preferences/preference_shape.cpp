#include "storage/preferences/preference_shape.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "storage/preferences/runtime_preferences.hpp"

namespace brindlemoor::storage {
namespace {

using Keys = std::span<const std::string_view>;

// The keys each object must hold are its record's declared keys.
template <class R>
Keys keys_of() {
  return record_reader(support::Tag<R>{}).keys();
}

constexpr std::size_t max_agent_budgets = 9;
constexpr std::size_t max_model_providers = 16;
constexpr std::size_t max_models = 128;
constexpr std::size_t max_custom_profiles = 32;
constexpr std::size_t max_quick_commands = 128;
constexpr std::size_t max_usage_providers = 2;
constexpr std::size_t max_usage_windows = 2;

// The member, or null when the value is not an object or lacks it.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

bool is_bounded_array(const nlohmann::json& value, std::size_t max_elements) {
  return value.is_array() && value.size() <= max_elements;
}

}  // namespace

bool has_exact_keys(const nlohmann::json& value, Keys keys) {
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (const auto key : keys) {
    if (!value.contains(key)) return false;
  }
  return true;
}

bool is_bounded_list_of_exact_objects(const nlohmann::json& value, Keys keys, std::size_t max_elements) {
  if (!is_bounded_array(value, max_elements)) return false;
  for (const auto& element : value) {
    if (!has_exact_keys(element, keys)) return false;
  }
  return true;
}

bool model_providers_have_exact_shape(const nlohmann::json& providers) {
  for (const auto& provider : providers) {
    if (!has_exact_keys(provider, keys_of<LocalModelProvider>())) return false;
    if (!is_bounded_list_of_exact_objects(member(provider, "models"), keys_of<LocalModelConfiguration>(), max_models)) return false;
  }
  return true;
}

bool usage_limit_providers_have_exact_shape(const nlohmann::json& providers) {
  for (const auto& provider : providers) {
    if (!has_exact_keys(provider, keys_of<UsageLimitProviderPreference>())) return false;
    if (!is_bounded_array(member(provider, "windows"), max_usage_windows)) return false;
  }
  return true;
}

bool preference_sections_have_exact_shape(const nlohmann::json& sections) {
  if (!has_exact_keys(sections, keys_of<RuntimePreferences>())) return false;
  if (!is_bounded_list_of_exact_objects(member(sections, "agentBudgets"), keys_of<AgentUsageBudget>(), max_agent_budgets)) return false;
  const auto& blackbox = member(sections, "blackbox");
  if (!has_exact_keys(blackbox, keys_of<BlackboxPreferences>())) return false;
  if (!has_exact_keys(member(sections, "notifications"), keys_of<NotificationPreferences>())) return false;
  if (!has_exact_keys(member(sections, "resourceManager"), keys_of<ResourceManagerPreferences>())) return false;
  const auto& usage_limits = member(sections, "usageLimits");
  if (!has_exact_keys(usage_limits, keys_of<UsageLimitPreferences>())) return false;
  if (!member(blackbox, "excludedWorkspaceIds").is_array()) return false;
  const auto& model_providers = member(sections, "modelProviders");
  if (!is_bounded_array(model_providers, max_model_providers) || !model_providers_have_exact_shape(model_providers)) {
    return false;
  }
  const auto& terminal = member(sections, "terminal");
  if (!has_exact_keys(terminal, keys_of<TerminalSettings>())) return false;
  if (!is_bounded_list_of_exact_objects(member(terminal, "customProfiles"), keys_of<CustomTerminalProfile>(), max_custom_profiles)) {
    return false;
  }
  if (!has_exact_keys(member(terminal, "customTheme"), keys_of<TerminalColorTheme>())) return false;
  if (!is_bounded_list_of_exact_objects(member(terminal, "quickCommands"), keys_of<TerminalQuickCommand>(), max_quick_commands)) {
    return false;
  }
  const auto& usage_providers = member(usage_limits, "providers");
  return is_bounded_array(usage_providers, max_usage_providers) &&
         usage_limit_providers_have_exact_shape(usage_providers);
}

}  // namespace brindlemoor::storage
