#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/effective_preferences.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/tables/runtime_meta.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

// The defaults as the front end receives them: compact, every object's keys sorted.
constexpr std::string_view default_value_text =
    R"({"agentBudgets":[],"blackbox":{"excludedWorkspaceIds":[],"recordFilePaths":true,"recordPrompts":true,)"
    R"("recordStructuredPayloads":true,"retentionDays":null},"keepInactiveWorkspacesRunning":true,)"
    R"("modelProviders":[],"notifications":{"enabled":true,"needsInput":true,"taskCompleted":true,"taskFailed":true},)"
    R"("resourceManager":{"enabled":true,"showCpu":true,"showMemory":true,"showTerminals":true},)"
    R"("terminal":{"cursorBlink":true,"cursorStyle":"block","customProfiles":[],"customTheme":{)"
    R"("background":"#10151c","black":"#10151c","blue":"#5ca9e6","brightBlack":"#677584","brightBlue":"#86c5f4",)"
    R"("brightCyan":"#8be0db","brightGreen":"#9ce3b1","brightMagenta":"#dda7ec","brightRed":"#f39898",)"
    R"("brightWhite":"#ffffff","brightYellow":"#f2dc8c","cursor":"#79e2bb","cyan":"#6fc7c0","foreground":"#dce5ef",)"
    R"("green":"#72cc90","magenta":"#c986e8","red":"#e97878","selectionBackground":"#315747","white":"#dce5ef",)"
    R"("yellow":"#d9c766"},"defaultProfileId":"powershell","fontFamily":"Cascadia Mono, Consolas, monospace",)"
    R"("fontSize":14,"lineHeight":1.15,"osc52ClipboardWrite":false,"quickCommands":[],"scrollback":10000,)"
    R"("themeId":"brindlemoor","useWebgl":true},"usageLimits":{"displayMode":"remaining","providers":[)"
    R"({"enabled":true,"provider":"codex","windows":["session","weekly"]},)"
    R"({"enabled":true,"provider":"claude","windows":["session","weekly"]}]}})";

// The same defaults as the stored text: declared key orders, which differ only
// in the terminal section and its theme.
constexpr std::string_view default_stored_text =
    R"({"agentBudgets":[],"blackbox":{"excludedWorkspaceIds":[],"recordFilePaths":true,"recordPrompts":true,)"
    R"("recordStructuredPayloads":true,"retentionDays":null},"keepInactiveWorkspacesRunning":true,)"
    R"("modelProviders":[],"notifications":{"enabled":true,"needsInput":true,"taskCompleted":true,"taskFailed":true},)"
    R"("resourceManager":{"enabled":true,"showCpu":true,"showMemory":true,"showTerminals":true},)"
    R"("terminal":{"cursorBlink":true,"cursorStyle":"block","customTheme":{)"
    R"("background":"#10151c","foreground":"#dce5ef","cursor":"#79e2bb","selectionBackground":"#315747",)"
    R"("black":"#10151c","red":"#e97878","green":"#72cc90","yellow":"#d9c766","blue":"#5ca9e6","magenta":"#c986e8",)"
    R"("cyan":"#6fc7c0","white":"#dce5ef","brightBlack":"#677584","brightRed":"#f39898","brightGreen":"#9ce3b1",)"
    R"("brightYellow":"#f2dc8c","brightBlue":"#86c5f4","brightMagenta":"#dda7ec","brightCyan":"#8be0db",)"
    R"("brightWhite":"#ffffff"},"customProfiles":[],"defaultProfileId":"powershell",)"
    R"("fontFamily":"Cascadia Mono, Consolas, monospace","fontSize":14,"lineHeight":1.15,)"
    R"("osc52ClipboardWrite":false,"quickCommands":[],"scrollback":10000,"themeId":"brindlemoor","useWebgl":true},)"
    R"("usageLimits":{"displayMode":"remaining","providers":[)"
    R"({"enabled":true,"provider":"codex","windows":["session","weekly"]},)"
    R"({"enabled":true,"provider":"claude","windows":["session","weekly"]}]}})";

TEST(DefaultPreferences, AreWrittenWithEveryKeyInBothForms) {
  EXPECT_EQ(default_runtime_preferences().dump(), default_value_text);
  auto stored = serialize_runtime_preferences(default_runtime_preferences_record());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, default_stored_text);

  const json defaults = default_runtime_preferences();
  ASSERT_TRUE(defaults["blackbox"].contains("retentionDays"));
  EXPECT_TRUE(defaults["blackbox"]["retentionDays"].is_null());
  EXPECT_TRUE(defaults["terminal"]["fontSize"].is_number_integer());
  EXPECT_TRUE(defaults["terminal"]["scrollback"].is_number_integer());
  EXPECT_TRUE(defaults["terminal"]["lineHeight"].is_number_float());
  EXPECT_EQ(defaults["terminal"]["lineHeight"].get<double>(), 1.15);
}

TEST(DefaultPreferences, AreBuiltAfreshAndReadBackToThemselves) {
  json first = default_runtime_preferences();
  const json second = default_runtime_preferences();
  first["terminal"]["customTheme"]["red"] = "#000000";
  first["usageLimits"]["providers"].clear();
  EXPECT_EQ(second.dump(), default_value_text);

  auto record = deserialize_runtime_preferences(second);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(*record, default_runtime_preferences_record());
  EXPECT_EQ(write_preferences<json>(*record), second);
}

// The defaults with the values at the given JSON pointers changed.
json defaults_with(const std::vector<std::pair<std::string, json>>& changes) {
  json expected = default_runtime_preferences();
  for (const auto& [pointer, value] : changes) expected[json::json_pointer(pointer)] = value;
  return expected;
}

TEST(EffectivePreferences, LayTheStoredTextOverTheDefaults) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::vector<std::pair<std::string, json>> changes;  // none: the defaults exactly
  };
  const json one_budget = json::array(
      {{{"agent", "claude"}, {"enabled", true}, {"maxRuns", nullptr}, {"maxTokens", nullptr}, {"period", "day"}}});
  const Case cases[] = {
      {"no row", std::nullopt, {}},
      {"not JSON", "{\"terminal\":", {}},
      {"empty text", "", {}},
      {"an array", "[1,2,3]", {}},
      {"a number", "5", {}},
      {"a string", "\"terminal\"", {}},
      {"one terminal key", R"({"terminal":{"fontSize":16}})", {{"/terminal/fontSize", 16}}},
      {"one theme colour",
       R"({"terminal":{"customTheme":{"red":"red","purple":"#800080"}}})",
       {{"/terminal/customTheme/red", "red"}}},
      {"one black-box key", R"({"blackbox":{"retentionDays":30}})", {{"/blackbox/retentionDays", 30}}},
      {"a negative integer", R"({"blackbox":{"retentionDays":-5}})", {{"/blackbox/retentionDays", -5}}},
      {"a fraction for an integer", R"({"blackbox":{"retentionDays":30.0}})", {}},
      {"an exponent for an integer", R"({"blackbox":{"retentionDays":3e1}})", {}},
      {"an integer beyond i64", R"({"terminal":{"fontSize":9223372036854775808}})", {}},
      {"the greatest i64",
       R"({"terminal":{"fontSize":9223372036854775807}})",
       {{"/terminal/fontSize", 9223372036854775807}}},
      {"the key repeated", R"({"terminal":{"fontSize":12,"fontSize":18}})", {{"/terminal/fontSize", 18}}},
      {"an unknown key",
       R"({"keepInactiveWorkspacesRunning":false,"theme":"dark"})",
       {{"/keepInactiveWorkspacesRunning", false}}},
      {"a key of another case", R"({"KeepInactiveWorkspacesRunning":false})", {}},
      {"an unknown black-box key",
       R"({"blackbox":{"enabled":false,"recordPrompts":false}})",
       {{"/blackbox/recordPrompts", false}}},
      {"null for a boolean", R"({"keepInactiveWorkspacesRunning":null})", {}},
      {"a readable section beside an unreadable one",
       R"({"keepInactiveWorkspacesRunning":false,"notifications":{"enabled":"yes"}})",
       {}},
      {"a number for a section", R"({"blackbox":7})", {}},
      {"a string for an integer", R"({"terminal":{"scrollback":"5000"}})", {}},
      {"a budget period outside the words",
       R"({"agentBudgets":[{"agent":"codex","enabled":true,"period":"week"}]})",
       {}},
      {"a budget without its optional limits",
       R"({"agentBudgets":[{"agent":"claude","enabled":true,"period":"day"}]})",
       {{"/agentBudgets", one_budget}}},
      {"an empty usage provider list",
       R"({"usageLimits":{"providers":[]}})",
       {{"/usageLimits/providers", json::array()}}},
      {"a model provider without models",
       R"({"modelProviders":[{"baseUrl":"http://localhost","enabled":true,"id":"p","kind":"ollama",)"
       R"("modelPrefix":"","name":"P"}]})",
       {}},
      {"a quick command without name",
       R"({"terminal":{"quickCommands":[{"command":"ls","id":"q","mode":"run"}]}})",
       {}},
  };
  for (const auto& c : cases) {
    const json expected = defaults_with(c.changes);
    const json effective =
        effective_runtime_preferences(c.stored ? std::optional<std::string_view>(*c.stored) : std::nullopt);
    EXPECT_EQ(effective.dump(), expected.dump()) << c.name;
  }
}

// The value made of the last stored text is kept: every text in turn, again
// and back, must give what it gives read on its own.
TEST(EffectivePreferences, FollowEveryChangeOfTheStoredText) {
  const std::optional<std::string> zoomed = R"({"terminal":{"scrollback":5000},"keepInactiveWorkspacesRunning":false})";
  const std::optional<std::string> quiet = R"({"notifications":{"enabled":false}})";
  const std::vector<std::optional<std::string>> texts = {zoomed,        zoomed, quiet, std::nullopt, zoomed,
                                                         std::string(), quiet,  quiet, std::nullopt, std::nullopt};
  for (const auto& text : texts) {
    std::optional<json> parsed;
    if (text) {
      auto document = json::parse(*text, nullptr, false);
      if (!document.is_discarded()) parsed = std::move(document);
    }
    const json effective = effective_runtime_preferences(text ? std::optional<std::string_view>(*text) : std::nullopt);
    EXPECT_EQ(effective.dump(), normalize_runtime_preferences(parsed).dump()) << text.value_or("(none)");
  }
  EXPECT_NE(effective_runtime_preferences(*zoomed), effective_runtime_preferences(*quiet));
}

TEST(EffectivePreferences, IgnoreAStoredArrayThatTheStrictReaderWouldAccept) {
  const json defaults = default_runtime_preferences();
  json stored = json::array();
  for (const auto& [key, value] : defaults.items()) stored.push_back(value);
  stored[2] = false;  // keepInactiveWorkspacesRunning
  // Laid over the defaults' object, a stored array is discarded before the reader sees it.
  EXPECT_EQ(normalize_runtime_preferences(stored), defaults);
  auto record = deserialize_runtime_preferences(stored);
  ASSERT_TRUE(record) << record.error();
  EXPECT_FALSE(record->keep_inactive_workspaces_running);

  stored.erase(7);
  EXPECT_EQ(deserialize_runtime_preferences(stored).error(),
            "invalid length 7, expected struct RuntimePreferences with 8 elements");
}

TEST(MergePreferenceValues, ReplacesAllButObjectsAndDropsWhatTheTargetLacks) {
  json target = {{"a", {{"x", 1}, {"y", {1, 2}}}}, {"b", 1}, {"c", {{"z", true}}}};
  merge_preference_values(target, {{"a", {{"y", {3}}, {"w", 4}}}, {"b", {{"q", 1}}}, {"c", 5}, {"d", 6}});
  EXPECT_EQ(target.dump(), R"({"a":{"x":1,"y":[3]},"b":{"q":1},"c":5})");

  json unchanged = {{"a", 1}};
  merge_preference_values(unchanged, json::array({{{"a", 2}}}));
  EXPECT_EQ(unchanged.dump(), R"({"a":1})");
}

class StoredPreferences : public ::testing::Test {
 protected:
  std::unique_ptr<DatabaseHandle> open(bool with_table) {
    auto connection = Connection::open(dir / "db.sqlite");
    EXPECT_TRUE(connection);
    if (with_table) {
      EXPECT_TRUE(
          (*connection)->execute_batch("CREATE TABLE runtime_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    }
    return std::make_unique<DatabaseHandle>(dir / "db.sqlite", std::move(*connection));
  }

  testing::TempDir dir;
};

TEST_F(StoredPreferences, AreReadFromTheirRowEveryTime) {
  auto handle = open(true);
  auto none = load_runtime_preferences(*handle);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), default_value_text);

  ASSERT_TRUE(write_runtime_meta(*handle, meta_keys::runtime_preferences, R"({"terminal":{"fontSize":16}})"));
  auto stored = load_runtime_preferences(*handle);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, defaults_with({{"/terminal/fontSize", 16}}));

  ASSERT_TRUE(write_runtime_meta(*handle, meta_keys::runtime_preferences, "not json"));
  auto unreadable = load_runtime_preferences(*handle);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->dump(), default_value_text);
}

TEST_F(StoredPreferences, PassAFailureToReadTheRowOn) {
  auto handle = open(false);
  auto failed = load_runtime_preferences(*handle);  // no runtime_meta table
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StorageErrorKind::Sqlite);
}

}  // namespace
}  // namespace brindlemoor::storage
