#include "storage/preferences/preference_shape.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace brindlemoor::storage {
namespace {

using Keys = std::span<const std::string_view>;

constexpr std::array<std::string_view, 8> section_keys{
    "agentBudgets", "blackbox",   "keepInactiveWorkspacesRunning", "modelProviders", "notifications", "resourceManager",
    "terminal",     "usageLimits"};
constexpr std::array<std::string_view, 5> budget_keys{"agent", "enabled", "maxRuns", "maxTokens", "period"};
constexpr std::array<std::string_view, 5> blackbox_keys{"excludedWorkspaceIds", "recordFilePaths", "recordPrompts",
                                                        "recordStructuredPayloads", "retentionDays"};
constexpr std::array<std::string_view, 4> notification_keys{"enabled", "needsInput", "taskCompleted", "taskFailed"};
constexpr std::array<std::string_view, 4> resource_manager_keys{"enabled", "showCpu", "showMemory", "showTerminals"};
constexpr std::array<std::string_view, 2> usage_limit_keys{"displayMode", "providers"};
constexpr std::array<std::string_view, 8> model_provider_keys{"apiKeyEnvironment", "baseUrl", "enabled", "id", "kind",
                                                              "modelPrefix",       "models",  "name"};
constexpr std::array<std::string_view, 5> model_keys{"capabilities", "contextWindow", "enabled", "id", "name"};
constexpr std::array<std::string_view, 13> terminal_keys{
    "cursorBlink", "cursorStyle",         "customProfiles", "customTheme", "defaultProfileId", "fontFamily", "fontSize",
    "lineHeight",  "osc52ClipboardWrite", "quickCommands",  "scrollback",  "themeId",          "useWebgl"};
constexpr std::array<std::string_view, 6> custom_profile_keys{"args", "command", "environment", "icon", "id", "name"};
constexpr std::array<std::string_view, 20> theme_keys{
    "background",  "foreground",    "cursor",      "selectionBackground",
    "black",       "red",           "green",       "yellow",
    "blue",        "magenta",       "cyan",        "white",
    "brightBlack", "brightRed",     "brightGreen", "brightYellow",
    "brightBlue",  "brightMagenta", "brightCyan",  "brightWhite"};
constexpr std::array<std::string_view, 6> quick_command_keys{"command", "id",       "mode",
                                                             "name",    "shortcut", "workspaceId"};
constexpr std::array<std::string_view, 3> usage_provider_keys{"enabled", "provider", "windows"};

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
    if (!has_exact_keys(provider, model_provider_keys)) return false;
    if (!is_bounded_list_of_exact_objects(member(provider, "models"), model_keys, max_models)) return false;
  }
  return true;
}

bool usage_limit_providers_have_exact_shape(const nlohmann::json& providers) {
  for (const auto& provider : providers) {
    if (!has_exact_keys(provider, usage_provider_keys)) return false;
    if (!is_bounded_array(member(provider, "windows"), max_usage_windows)) return false;
  }
  return true;
}

bool preference_sections_have_exact_shape(const nlohmann::json& sections) {
  if (!has_exact_keys(sections, section_keys)) return false;
  if (!is_bounded_list_of_exact_objects(member(sections, "agentBudgets"), budget_keys, max_agent_budgets)) return false;
  const auto& blackbox = member(sections, "blackbox");
  if (!has_exact_keys(blackbox, blackbox_keys)) return false;
  if (!has_exact_keys(member(sections, "notifications"), notification_keys)) return false;
  if (!has_exact_keys(member(sections, "resourceManager"), resource_manager_keys)) return false;
  const auto& usage_limits = member(sections, "usageLimits");
  if (!has_exact_keys(usage_limits, usage_limit_keys)) return false;
  if (!member(blackbox, "excludedWorkspaceIds").is_array()) return false;
  const auto& model_providers = member(sections, "modelProviders");
  if (!is_bounded_array(model_providers, max_model_providers) || !model_providers_have_exact_shape(model_providers)) {
    return false;
  }
  const auto& terminal = member(sections, "terminal");
  if (!has_exact_keys(terminal, terminal_keys)) return false;
  if (!is_bounded_list_of_exact_objects(member(terminal, "customProfiles"), custom_profile_keys, max_custom_profiles)) {
    return false;
  }
  if (!has_exact_keys(member(terminal, "customTheme"), theme_keys)) return false;
  if (!is_bounded_list_of_exact_objects(member(terminal, "quickCommands"), quick_command_keys, max_quick_commands)) {
    return false;
  }
  const auto& usage_providers = member(usage_limits, "providers");
  return is_bounded_array(usage_providers, max_usage_providers) &&
         usage_limit_providers_have_exact_shape(usage_providers);
}

}  // namespace brindlemoor::storage
