#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/runtime_preferences.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <class R>
std::string failure_of(const json& value) {
  auto read = record_reader(support::Tag<R>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

json with(json value, const std::string& key, json member) {
  value[key] = std::move(member);
  return value;
}

json without(json value, const std::string& key) {
  value.erase(key);
  return value;
}

const json notifications = default_runtime_preferences()["notifications"];
const json blackbox = default_runtime_preferences()["blackbox"];
const json budget = {{"agent", "codex"}, {"enabled", true}, {"maxRuns", 5}, {"maxTokens", nullptr}, {"period", "day"}};
const json model = {{"capabilities", {"chat", "tools"}},
                    {"contextWindow", 128000},
                    {"enabled", true},
                    {"id", "llama3"},
                    {"name", "Llama 3"}};
const json sample_provider = {{"apiKeyEnvironment", "OLLAMA_KEY"},
                              {"baseUrl", "http://localhost:11434"},
                              {"enabled", true},
                              {"id", "local"},
                              {"kind", "ollama"},
                              {"modelPrefix", "ollama/"},
                              {"models", json::array({model})},
                              {"name", "Local"}};
const json usage_provider = {{"enabled", true}, {"provider", "claude"}, {"windows", json::array({"weekly"})}};
const json usage = {{"displayMode", "remaining"}, {"providers", json::array()}};

TEST(PreferenceSections, ReadStrictlyWithTheReaderTexts) {
  struct Case {
    std::string name;
    std::string (*read)(const json&);
    json value;
    std::string expected;  // "<read>" or the failure text
  };
  const Case cases[] = {
      {"notifications without a key", failure_of<NotificationPreferences>, without(notifications, "taskFailed"),
       "missing field `taskFailed`"},
      {"notifications as three values",
       failure_of<NotificationPreferences>,
       {true, false, true},
       "invalid length 3, expected struct NotificationPreferences with 4 elements"},
      {"notifications as five values",
       failure_of<NotificationPreferences>,
       {true, false, true, false, true},
       "invalid length 5, expected fewer elements in array"},
      {"notifications as a string", failure_of<NotificationPreferences>, "on",
       "invalid type: string \"on\", expected struct NotificationPreferences"},
      {"a number for a switch",
       failure_of<ResourceManagerPreferences>,
       {{"enabled", 1}, {"showCpu", true}, {"showMemory", true}, {"showTerminals", true}},
       "invalid type: integer `1`, expected a boolean"},
      {"black box without its optional key", failure_of<BlackboxPreferences>, without(blackbox, "retentionDays"),
       "<read>"},
      {"black box with an unknown key", failure_of<BlackboxPreferences>, with(blackbox, "enabled", false), "<read>"},
      {"a workspace id that is not a string", failure_of<BlackboxPreferences>,
       with(blackbox, "excludedWorkspaceIds", {"w1", 2}), "invalid type: integer `2`, expected a string"},
      {"black box as an array without its optional value",
       failure_of<BlackboxPreferences>,
       {json::array(), true, true, true},
       "invalid length 4, expected struct BlackboxPreferences with 5 elements"},
      {"a budget without its limits", failure_of<AgentUsageBudget>, without(without(budget, "maxRuns"), "maxTokens"),
       "<read>"},
      {"a budget without its period", failure_of<AgentUsageBudget>, without(budget, "period"),
       "missing field `period`"},
      {"a capitalised period", failure_of<AgentUsageBudget>, with(budget, "period", "Day"),
       "unknown variant `Day`, expected `day` or `month`"},
      {"a period outside the words", failure_of<AgentUsageBudget>, with(budget, "period", "week"),
       "unknown variant `week`, expected `day` or `month`"},
      {"a period as a one-key object", failure_of<AgentUsageBudget>, with(budget, "period", {{"month", nullptr}}),
       "<read>"},
      {"a period object with a value", failure_of<AgentUsageBudget>, with(budget, "period", {{"month", true}}),
       "invalid type: boolean `true`, expected unit variant"},
      {"a period object with two keys", failure_of<AgentUsageBudget>,
       with(budget, "period", {{"day", nullptr}, {"month", nullptr}}),
       "invalid value: map, expected map with a single key"},
      {"a capitalised agent", failure_of<AgentUsageBudget>, with(budget, "agent", "Codex"),
       "unknown variant `Codex`, expected one of `codex`, `claude`, `opencode`, `gemini`, `copilot`, `aider`, "
       "`goose`, `cline`, `amp`, `cursor`, `droid`, `deepseek`, `grok`, `antigravity`, `omp`, `command-code`, `pi`, "
       "`kilo`"},
      {"a fraction for a limit", failure_of<AgentUsageBudget>, with(budget, "maxTokens", 1.5),
       "invalid type: floating point `1.5`, expected i64"},
      {"an exponent for a limit", failure_of<AgentUsageBudget>, json::parse(R"({"agent":"codex","enabled":true,
         "maxTokens":1e3,"period":"day"})"),
       "invalid type: floating point `1000.0`, expected i64"},
      {"a negative limit", failure_of<AgentUsageBudget>, with(budget, "maxTokens", -1), "<read>"},
      {"a provider without a key variable", failure_of<LocalModelProvider>,
       without(sample_provider, "apiKeyEnvironment"), "<read>"},
      {"a provider without models", failure_of<LocalModelProvider>, without(sample_provider, "models"),
       "missing field `models`"},
      {"a capitalised provider kind", failure_of<LocalModelProvider>, with(sample_provider, "kind", "Ollama"),
       "unknown variant `Ollama`, expected `ollama` or `openai-compatible`"},
      {"a provider with no models", failure_of<LocalModelProvider>, with(sample_provider, "models", json::array()),
       "<read>"},
      {"a fraction for a context window", failure_of<LocalModelProvider>,
       with(sample_provider, "models", json::array({with(model, "contextWindow", 128000.0)})),
       "invalid type: floating point `128000.0`, expected i64"},
      {"a provider as eight values",
       failure_of<LocalModelProvider>,
       {nullptr, "http://h", true, "p", "openai-compatible", "", json::array(), "P"},
       "<read>"},
      {"a model without a context window", failure_of<LocalModelConfiguration>, without(model, "contextWindow"),
       "<read>"},
      {"a capability outside the words", failure_of<LocalModelConfiguration>,
       with(model, "capabilities", {"chat", "telepathy"}),
       "unknown variant `telepathy`, expected one of `chat`, `tools`, `vision`, `reasoning`, `embeddings`"},
      {"no capabilities", failure_of<LocalModelConfiguration>, with(model, "capabilities", json::array()), "<read>"},
      {"a capitalised display mode", failure_of<UsageLimitPreferences>, with(usage, "displayMode", "Remaining"),
       "unknown variant `Remaining`, expected `used` or `remaining`"},
      {"a usage provider without windows", failure_of<UsageLimitPreferences>,
       with(usage, "providers", json::array({without(usage_provider, "windows")})), "missing field `windows`"},
      {"a usage provider outside the words", failure_of<UsageLimitPreferences>,
       with(usage, "providers", json::array({with(usage_provider, "provider", "gemini")})),
       "unknown variant `gemini`, expected `codex` or `claude`"},
      {"a window outside the words", failure_of<UsageLimitProviderPreference>,
       with(usage_provider, "windows", json::array({"monthly"})),
       "unknown variant `monthly`, expected `session` or `weekly`"},
      {"usage limits as one value", failure_of<UsageLimitPreferences>, json::array({"used"}),
       "invalid length 1, expected struct UsageLimitPreferences with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.value), c.expected) << c.name;
}

template <class R>
R read(const json& value) {
  auto record = record_reader(support::Tag<R>{}).read(value);
  EXPECT_TRUE(record) << (record ? "" : record.error().text);
  return record ? *record : R{};
}

template <class R>
std::string written(const R& record) {
  const auto value = write_preferences<json>(record).dump();
  const auto text = write_preferences<ordered_json>(record).dump();
  EXPECT_EQ(value, text) << "these sections have one key order in both forms";
  return text;
}

TEST(PreferenceSections, WriteEveryKeyWithAbsentValuesAsNull) {
  EXPECT_EQ(
      written(read<AgentUsageBudget>({{"agent", "claude"}, {"enabled", false}, {"period", {{"month", nullptr}}}})),
      R"({"agent":"claude","enabled":false,"maxRuns":null,"maxTokens":null,"period":"month"})");

  const auto notifications_read = read<NotificationPreferences>({true, false, true, false});
  EXPECT_EQ(written(notifications_read),
            R"({"enabled":true,"needsInput":false,"taskCompleted":true,"taskFailed":false})");

  EXPECT_EQ(written(read<BlackboxPreferences>(
                without(with(blackbox, "excludedWorkspaceIds", {"b", "a", "b"}), "retentionDays"))),
            R"({"excludedWorkspaceIds":["b","a","b"],"recordFilePaths":true,"recordPrompts":true,)"
            R"("recordStructuredPayloads":true,"retentionDays":null})");

  const json plain_model = {
      {"capabilities", {"chat", "vision", "chat"}}, {"enabled", false}, {"id", "m"}, {"name", "M"}};
  EXPECT_EQ(
      written(read<LocalModelProvider>(
          with(without(sample_provider, "apiKeyEnvironment"), "models", {plain_model, with(model, "extra", 1)}))),
      R"({"apiKeyEnvironment":null,"baseUrl":"http://localhost:11434","enabled":true,"id":"local",)"
      R"("kind":"ollama","modelPrefix":"ollama/","models":[)"
      R"({"capabilities":["chat","vision","chat"],"contextWindow":null,"enabled":false,"id":"m","name":"M"},)"
      R"({"capabilities":["chat","tools"],"contextWindow":128000,"enabled":true,"id":"llama3","name":"Llama 3"}],)"
      R"("name":"Local"})");
}

TEST(PreferenceSections, ReadUsageLimitsInEitherFormAndKeepRepeats) {
  EXPECT_EQ(written(read<UsageLimitPreferences>(usage)), R"({"displayMode":"remaining","providers":[]})");

  const auto by_position = read<UsageLimitPreferences>(json::parse(R"(["used", [[true, "claude", ["weekly"]]]])"));
  const auto by_key = read<UsageLimitPreferences>(
      {{"displayMode", "used"}, {"providers", json::array({with(usage_provider, "label", "mine")})}});
  EXPECT_EQ(by_position, by_key);
  EXPECT_EQ(written(by_key),
            R"({"displayMode":"used","providers":[{"enabled":true,"provider":"claude","windows":["weekly"]}]})");

  const auto repeated = read<UsageLimitPreferences>(
      {{"displayMode", "used"},
       {"providers", {with(usage_provider, "windows", {"weekly", "weekly", "session"}), usage_provider}}});
  ASSERT_EQ(repeated.providers.size(), 2u);
  EXPECT_EQ(repeated.providers[0].windows,
            (std::vector{UsageLimitWindow::Weekly, UsageLimitWindow::Weekly, UsageLimitWindow::Session}));
}

TEST(PreferenceSections, SurviveAWholeRecordRoundTripInBothForms) {
  json stored = default_runtime_preferences();
  stored["agentBudgets"] = {budget, with(budget, "maxRuns", nullptr)};  // the same agent twice stays
  stored["modelProviders"] = {sample_provider, with(sample_provider, "name", "Same id")};
  stored["blackbox"]["retentionDays"] = -5;
  auto record = deserialize_runtime_preferences(stored);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->agent_budgets.size(), 2u);
  EXPECT_EQ(record->model_providers.size(), 2u);

  auto from_value = deserialize_runtime_preferences(write_preferences<json>(*record));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *record);

  auto text = serialize_runtime_preferences(*record);
  ASSERT_TRUE(text);
  auto from_text = deserialize_runtime_preferences(json::parse(*text));
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, *record);
  EXPECT_EQ(json::parse(*text), stored);
}

TEST(PreferenceSections, RefuseToWriteATextThatIsNotUtf8) {
  auto record = default_runtime_preferences_record();
  record.terminal.font_family = "\xff";
  EXPECT_FALSE(serialize_runtime_preferences(record));
}

}  // namespace
}  // namespace brindlemoor::storage
