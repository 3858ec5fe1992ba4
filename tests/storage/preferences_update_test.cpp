#include "storage/preferences/preferences_update.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/preference_shape.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

json default_sections() { return write_preferences<json>(default_runtime_preferences_record()); }

std::optional<RuntimePreferences> read_update(const json& sections) {
  auto request = record_reader(support::Tag<PhaseTenRuntimePreferencesRequest>{}).read(sections);
  EXPECT_TRUE(request) << sections.dump();
  if (!request) return std::nullopt;
  return read_preferences_update(std::move(*request));
}

json with_member(json value, const std::string& key, json member) {
  value[key] = std::move(member);
  return value;
}

json repeated(const json& element, std::size_t count) { return json(std::vector<json>(count, element)); }

const json sample_budget{
    {"agent", "codex"}, {"enabled", true}, {"maxRuns", 5}, {"maxTokens", nullptr}, {"period", "day"}};
const json sample_model{
    {"capabilities", json::array()}, {"contextWindow", nullptr}, {"enabled", true}, {"id", "m"}, {"name", "M"}};
json provider_with_models(std::size_t count) {
  return {{"apiKeyEnvironment", nullptr},
          {"baseUrl", "http://localhost:1"},
          {"enabled", true},
          {"id", "p"},
          {"kind", "ollama"},
          {"modelPrefix", ""},
          {"models", repeated(sample_model, count)},
          {"name", "P"}};
}
const json sample_profile{{"args", json::array()}, {"command", "sh"}, {"environment", json::object()},
                          {"icon", "terminal"},    {"id", "p"},       {"name", "Sh"}};
const json sample_quick_command{{"command", "ls"}, {"id", "q"},           {"mode", "run"},
                                {"name", "List"},  {"shortcut", nullptr}, {"workspaceId", nullptr}};
json usage_provider_entry(std::string provider, bool enabled, json windows) {
  return {{"enabled", enabled}, {"provider", std::move(provider)}, {"windows", std::move(windows)}};
}

TEST(PreferencesUpdateRequest, AdmitsExactlyTheEightSectionKeys) {
  const auto& reader = record_reader(support::Tag<PhaseTenRuntimePreferencesRequest>{});
  const std::string eight =
      "`agentBudgets`, `blackbox`, `keepInactiveWorkspacesRunning`, `modelProviders`, `notifications`, "
      "`resourceManager`, `terminal`, `usageLimits`";
  auto with_ninth = default_sections();
  with_ninth["theme"] = "dark";
  auto other_case = default_sections();
  other_case["Terminal"] = other_case["terminal"];
  other_case.erase("terminal");
  auto missing = default_sections();
  missing.erase("usageLimits");
  json as_array = json::array();
  const json sections = default_sections();
  for (const auto& [key, value] : sections.items()) as_array.push_back(value);  // keys sort as declared
  auto nine_values = as_array;
  nine_values.push_back(true);

  const struct {
    const char* what;
    json value;
    std::string failure;  // empty: reads
  } cases[] = {
      {"a ninth key", with_ninth, "unknown field `theme`, expected one of " + eight},
      {"a key in another letter case", other_case, "unknown field `Terminal`, expected one of " + eight},
      {"a key missing", missing, "missing field `usageLimits`"},
      {"a text", "settings", "invalid type: string \"settings\", expected struct PhaseTenRuntimePreferencesRequest"},
      {"eight values in order", as_array, ""},
      {"nine values", nine_values, "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto read = reader.read(c.value);
    EXPECT_EQ(read ? std::string() : read.error().text, c.failure) << c.what;
  }
  // Sections are taken as sent, whatever their kind.
  auto nulls = reader.read(json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->terminal.is_null());
}

TEST(PreferencesUpdate, RefusesAnythingButTheExactShapeAndWhatTheReadersRefuse) {
  using Change = std::function<void(json&)>;
  const struct {
    const char* what;
    Change change;
    bool accepted;
  } cases[] = {
      {"the defaults", [](json&) {}, true},
      {"nine budgets", [](json& s) { s["agentBudgets"] = repeated(sample_budget, 9); }, true},
      {"ten budgets", [](json& s) { s["agentBudgets"] = repeated(sample_budget, 10); }, false},
      {"a budget with an extra key", [](json& s) { s["agentBudgets"] = {with_member(sample_budget, "x", 1)}; }, false},
      {"blackbox with an extra key", [](json& s) { s["blackbox"]["extra"] = true; }, false},
      {"blackbox without retentionDays", [](json& s) { s["blackbox"].erase("retentionDays"); }, false},
      {"excluded workspaces as an object", [](json& s) { s["blackbox"]["excludedWorkspaceIds"] = json::object(); },
       false},
      {"notifications with an extra key", [](json& s) { s["notifications"]["sound"] = true; }, false},
      {"resource manager without a key", [](json& s) { s["resourceManager"].erase("showCpu"); }, false},
      {"usage limits without providers", [](json& s) { s["usageLimits"].erase("providers"); }, false},
      {"sixteen providers of 128 models",
       [](json& s) { s["modelProviders"] = repeated(provider_with_models(128), 16); }, true},
      {"seventeen providers", [](json& s) { s["modelProviders"] = repeated(provider_with_models(0), 17); }, false},
      {"a provider with 129 models", [](json& s) { s["modelProviders"] = {provider_with_models(129)}; }, false},
      {"a model with an extra key",
       [](json& s) {
         auto provider = provider_with_models(1);
         provider["models"][0]["size"] = 7;
         s["modelProviders"] = {provider};
       },
       false},
      {"terminal as an array", [](json& s) { s["terminal"] = json::array(); }, false},
      {"terminal with an extra key", [](json& s) { s["terminal"]["bell"] = true; }, false},
      {"32 custom profiles", [](json& s) { s["terminal"]["customProfiles"] = repeated(sample_profile, 32); }, true},
      {"33 custom profiles", [](json& s) { s["terminal"]["customProfiles"] = repeated(sample_profile, 33); }, false},
      {"a theme of 19 colours", [](json& s) { s["terminal"]["customTheme"].erase("brightWhite"); }, false},
      {"128 quick commands", [](json& s) { s["terminal"]["quickCommands"] = repeated(sample_quick_command, 128); },
       true},
      {"129 quick commands", [](json& s) { s["terminal"]["quickCommands"] = repeated(sample_quick_command, 129); },
       false},
      {"three usage providers",
       [](json& s) { s["usageLimits"]["providers"] = repeated(usage_provider_entry("codex", true, json::array()), 3); },
       false},
      {"three windows, two of them equal",
       [](json& s) {
         s["usageLimits"]["providers"] = {usage_provider_entry("codex", true, {"weekly", "weekly", "session"})};
       },
       false},
      // Past the shape, the section readers decide.
      {"a display mode with a capital", [](json& s) { s["usageLimits"]["displayMode"] = "Used"; }, false},
      {"a font size with a fraction", [](json& s) { s["terminal"]["fontSize"] = 14.5; }, false},
      {"a switch given as null", [](json& s) { s["keepInactiveWorkspacesRunning"] = nullptr; }, false},
      {"an unknown agent", [](json& s) { s["agentBudgets"] = {with_member(sample_budget, "agent", "nobody")}; }, false},
      {"negative days and font size",
       [](json& s) {
         s["blackbox"]["retentionDays"] = -3;
         s["terminal"]["fontSize"] = -1;
       },
       true},
  };
  for (const auto& c : cases) {
    auto sections = default_sections();
    c.change(sections);
    EXPECT_EQ(read_update(sections).has_value(), c.accepted) << c.what;
  }
}

TEST(PreferencesUpdate, KeepsOneEntryPerAgentProviderWindowAndExcludedWorkspace) {
  auto sections = default_sections();
  sections["agentBudgets"] = {with_member(sample_budget, "maxRuns", 1),
                              with_member(with_member(sample_budget, "agent", "claude"), "maxRuns", 2),
                              with_member(with_member(sample_budget, "maxRuns", 3), "period", "month")};
  sections["usageLimits"]["providers"] = {usage_provider_entry("claude", true, {"weekly"}),
                                          usage_provider_entry("claude", false, {"session", "session"})};
  sections["blackbox"]["excludedWorkspaceIds"] = {"w2", "W2", "w1", "w2"};
  sections["terminal"]["quickCommands"] = repeated(sample_quick_command, 2);  // no other list loses repeats

  auto read = read_update(sections);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->agent_budgets.size(), 2U);
  EXPECT_EQ(read->agent_budgets[0].agent, agents::AgentKind::Codex);
  EXPECT_EQ(read->agent_budgets[0].max_runs, 3);
  EXPECT_EQ(read->agent_budgets[0].period, AgentBudgetPeriod::Month);
  EXPECT_EQ(read->agent_budgets[1].max_runs, 2);
  ASSERT_EQ(read->usage_limits.providers.size(), 1U);
  EXPECT_FALSE(read->usage_limits.providers[0].enabled);
  EXPECT_EQ(read->usage_limits.providers[0].windows, std::vector{UsageLimitWindow::Session});
  EXPECT_EQ(read->blackbox.excluded_workspace_ids, (std::vector<std::string>{"w2", "W2", "w1"}));
  EXPECT_EQ(read->terminal.quick_commands.size(), 2U);
}

class PreferencesStore : public ::testing::Test {
 protected:
  std::optional<std::string> meta(std::string_view key) {
    auto value = read_runtime_meta(*database, key);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  testing::TempDir dir;
  std::shared_ptr<DatabaseHandle> database = open_database(dir.path()).value().database;
};

TEST_F(PreferencesStore, WritesTheRecordAndItsSwitchInStep) {
  auto preferences = default_runtime_preferences_record();
  for (const bool keep : {false, true}) {
    preferences.keep_inactive_workspaces_running = keep;
    ASSERT_TRUE(store_runtime_preferences(*database, preferences));
    EXPECT_EQ(meta(meta_keys::runtime_preferences), serialize_runtime_preferences(preferences).value());
    EXPECT_EQ(meta(meta_keys::keep_inactive_workspaces_running), keep ? "true" : "false");
  }
}

TEST_F(PreferencesStore, AFailedSecondWriteLeavesTheRecordStored) {
  {
    auto db = lock_database(*database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch(
        "CREATE TRIGGER refuse_switch BEFORE INSERT ON runtime_meta "
        "WHEN NEW.key = 'keep_inactive_workspaces_running' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  auto stored = store_runtime_preferences(*database, default_runtime_preferences_record());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, PreferencesStoreError::Kind::not_stored);
  EXPECT_EQ(stored.error().storage.kind, StorageErrorKind::Sqlite);
  EXPECT_TRUE(meta(meta_keys::runtime_preferences));
  EXPECT_FALSE(meta(meta_keys::keep_inactive_workspaces_running));
}

TEST(PreferenceShape, ExactKeysCountEntriesAndListsCountElements) {
  constexpr std::array<std::string_view, 2> keys{"a", "b"};
  EXPECT_TRUE(has_exact_keys(json{{"b", 1}, {"a", nullptr}}, keys));
  EXPECT_FALSE(has_exact_keys(json{{"a", 1}}, keys));
  EXPECT_FALSE(has_exact_keys(json{{"a", 1}, {"c", 1}}, keys));
  EXPECT_FALSE(has_exact_keys(json::array({1, 2}), keys));
  const json two{{"a", 1}, {"b", 2}};
  EXPECT_TRUE(is_bounded_list_of_exact_objects(json::array(), keys, 0));
  EXPECT_TRUE(is_bounded_list_of_exact_objects(json::array({two, two}), keys, 2));
  EXPECT_FALSE(is_bounded_list_of_exact_objects(json::array({two, two}), keys, 1));
  EXPECT_FALSE(is_bounded_list_of_exact_objects(json::array({two, json{{"a", 1}}}), keys, 2));
  EXPECT_FALSE(is_bounded_list_of_exact_objects(two, keys, 2));
}

}  // namespace
}  // namespace brindlemoor::storage
