#include "settings/commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "settings/inactive_workspaces.hpp"
#include "storage/preferences/default_preferences.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "terminals/terminal_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::settings {
namespace {

using nlohmann::json;

constexpr std::string_view command = "phase_ten_update_runtime_preferences";
const json request_invalid{{"code", "INVALID_ARGUMENT"}, {"message", "The desktop request is invalid."}};

json default_sections() { return storage::write_preferences<json>(storage::default_runtime_preferences_record()); }

json keeping_inactive(bool keep) {
  auto sections = default_sections();
  sections["keepInactiveWorkspacesRunning"] = keep;
  return sections;
}

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state->terminals = registry;
    fixture.manage(state);
    register_settings_commands(fixture.table());
  }
  void TearDown() override { terminals::shutdown_all_terminals(*registry); }

  testing::Reply update(const json& sections) { return fixture.call(command, {{"request", sections}}); }

  std::optional<std::string> meta(std::string_view key) {
    auto value = storage::read_runtime_meta(*state->database, key);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  // A shell that waits for input, in the terminal of that workspace key; its id.
  std::string start_shell(const std::string& workspace) {
    auto request = testing::shell_request({"-c", "read line"}, workspace);
    auto id = request.terminal_id;
    EXPECT_TRUE(terminals::spawn_terminal_session(registry, std::move(request)));
    return id;
  }

  bool is_live(const std::string& id) { return terminals::snapshot_terminal_session(*registry, id).has_value(); }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<terminals::TerminalRegistry> registry = std::make_shared<terminals::TerminalRegistry>();
  testing::CommandFixture fixture;
};

TEST_F(SettingsCommands, StoresTheRecordInItsDeclaredTextFormAndAnswersTheSnapshot) {
  std::array<std::string_view, 20> colours{"background",  "foreground",    "cursor",      "selectionBackground",
                                           "black",       "red",           "green",       "yellow",
                                           "blue",        "magenta",       "cyan",        "white",
                                           "brightBlack", "brightRed",     "brightGreen", "brightYellow",
                                           "brightBlue",  "brightMagenta", "brightCyan",  "brightWhite"};
  json theme = json::object();
  std::string theme_text;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto colour = "#" + std::to_string(i);
    theme[std::string(colours[i])] = colour;
    theme_text += (i == 0 ? "{\"" : ",\"") + std::string(colours[i]) + "\":\"" + colour + "\"";
  }
  theme_text += "}";

  auto sections = default_sections();
  sections["agentBudgets"] = {
      {{"period", "month"}, {"maxTokens", nullptr}, {"maxRuns", 3}, {"enabled", true}, {"agent", "claude"}}};
  sections["blackbox"] = {{"retentionDays", -1},
                          {"recordStructuredPayloads", false},
                          {"recordPrompts", true},
                          {"recordFilePaths", false},
                          {"excludedWorkspaceIds", {"w2", "w1", "w2"}}};
  sections["modelProviders"] = {{{"name", "Local"},
                                 {"models",
                                  {{{"name", "Llama"},
                                    {"id", "llama3"},
                                    {"enabled", true},
                                    {"contextWindow", nullptr},
                                    {"capabilities", {"tools", "chat"}}}}},
                                 {"modelPrefix", "ollama/"},
                                 {"kind", "openai-compatible"},
                                 {"id", "p1"},
                                 {"enabled", false},
                                 {"baseUrl", "http://localhost:1"},
                                 {"apiKeyEnvironment", nullptr}}};
  sections["resourceManager"] = {{"showTerminals", false}, {"showMemory", true}, {"showCpu", false}, {"enabled", true}};
  auto& terminal = sections["terminal"];
  terminal["customTheme"] = theme;
  terminal["lineHeight"] = 1.25;
  terminal["customProfiles"] = {{{"name", "Build"},
                                 {"id", "b"},
                                 {"icon", "git"},
                                 {"environment", {{"ZED", "1"}, {"ALPHA", "2"}}},
                                 {"command", "make"},
                                 {"args", {"-j"}}}};
  terminal["quickCommands"] = {{{"workspaceId", nullptr},
                                {"shortcut", nullptr},
                                {"name", "List"},
                                {"mode", "run"},
                                {"id", "q"},
                                {"command", "ls"}}};
  sections["usageLimits"] = {{"providers",
                              {{{"windows", {"weekly"}}, {"provider", "claude"}, {"enabled", true}},
                               {{"windows", {"session", "session"}}, {"provider", "claude"}, {"enabled", false}}}},
                             {"displayMode", "used"}};

  auto reply = update(sections);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(meta(storage::meta_keys::runtime_preferences),
            R"({"agentBudgets":[{"agent":"claude","enabled":true,"maxRuns":3,"maxTokens":null,"period":"month"}],)"
            R"("blackbox":{"excludedWorkspaceIds":["w2","w1"],"recordFilePaths":false,"recordPrompts":true,)"
            R"("recordStructuredPayloads":false,"retentionDays":-1},"keepInactiveWorkspacesRunning":true,)"
            R"("modelProviders":[{"apiKeyEnvironment":null,"baseUrl":"http://localhost:1","enabled":false,"id":"p1",)"
            R"("kind":"openai-compatible","modelPrefix":"ollama/","models":[{"capabilities":["tools","chat"],)"
            R"("contextWindow":null,"enabled":true,"id":"llama3","name":"Llama"}],"name":"Local"}],)"
            R"("notifications":{"enabled":true,"needsInput":true,"taskCompleted":true,"taskFailed":true},)"
            R"("resourceManager":{"enabled":true,"showCpu":false,"showMemory":true,"showTerminals":false},)"
            R"("terminal":{"cursorBlink":true,"cursorStyle":"block","customTheme":)" +
                theme_text +
                R"(,"customProfiles":[{"args":["-j"],"command":"make","environment":{"ALPHA":"2","ZED":"1"},)"
                R"("icon":"git","id":"b","name":"Build"}],"defaultProfileId":"powershell",)"
                R"("fontFamily":"Cascadia Mono, Consolas, monospace","fontSize":14,"lineHeight":1.25,)"
                R"("osc52ClipboardWrite":false,"quickCommands":[{"command":"ls","id":"q","mode":"run","name":"List",)"
                R"("shortcut":null,"workspaceId":null}],"scrollback":10000,"themeId":"brindlemoor","useWebgl":true},)"
                R"("usageLimits":{"displayMode":"used","providers":[{"enabled":false,"provider":"claude",)"
                R"("windows":["session"]}]}})");
  EXPECT_EQ(meta(storage::meta_keys::keep_inactive_workspaces_running), "true");

  const auto answer = reply.value();
  EXPECT_EQ(answer["preferences"]["usageLimits"]["displayMode"], "used");
  EXPECT_EQ(answer["preferences"]["blackbox"]["excludedWorkspaceIds"], json({"w2", "w1"}));
  EXPECT_TRUE(answer["workspaces"].is_array());
}

TEST_F(SettingsCommands, RefusedRequestsStoreNothing) {
  auto ninth = default_sections();
  ninth["theme"] = "dark";
  auto unknown = update(ninth);
  EXPECT_FALSE(unknown.answer.ok);
  EXPECT_EQ(unknown.plain_failure(),
            "invalid args `request` for command `phase_ten_update_runtime_preferences`: unknown field `theme`, "
            "expected one of `agentBudgets`, `blackbox`, `keepInactiveWorkspacesRunning`, `modelProviders`, "
            "`notifications`, `resourceManager`, `terminal`, `usageLimits`");

  auto ten_budgets = default_sections();
  ten_budgets["agentBudgets"] = json(std::vector<json>(
      10, {{"agent", "codex"}, {"enabled", true}, {"maxRuns", 1}, {"maxTokens", 1}, {"period", "day"}}));
  auto bad_word = default_sections();
  bad_word["terminal"]["cursorStyle"] = "Block";
  for (const auto& sections : {ten_budgets, bad_word}) {
    auto reply = update(sections);
    EXPECT_FALSE(reply.answer.ok);
    EXPECT_EQ(reply.value(), request_invalid);
  }
  EXPECT_FALSE(meta(storage::meta_keys::runtime_preferences));
  EXPECT_FALSE(meta(storage::meta_keys::keep_inactive_workspaces_running));
}

TEST_F(SettingsCommands, NotKeepingInactiveWorkspacesStopsAllButTheLastOpenedOnEveryUpdate) {
  auto& database = *state->database;
  workspaces::test::insert_workspace(database, workspaces::test::StoredRow("a").opened_at("2024-05-01T00:00:03.000Z"));
  workspaces::test::insert_workspace(database, workspaces::test::StoredRow("b").opened_at("2024-05-02T00:00:00.000Z"));
  workspaces::test::insert_workspace(database, workspaces::test::StoredRow("c").opened_at("2024-04-30T00:00:00.000Z"));
  const auto a = start_shell("a");
  const auto b = start_shell("b");
  const auto c = start_shell("c");
  const auto global = start_shell("global-terminal");

  // Keeping them running stops nothing.
  ASSERT_TRUE(update(keeping_inactive(true)).answer.ok);
  for (const auto& id : {a, b, c, global}) EXPECT_TRUE(is_live(id));

  auto reply = update(keeping_inactive(false));
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(meta(storage::meta_keys::keep_inactive_workspaces_running), "false");
  EXPECT_FALSE(is_live(a));
  EXPECT_FALSE(is_live(c));
  EXPECT_TRUE(is_live(b));
  EXPECT_TRUE(is_live(global));

  // The same record again: what was started since is stopped again.
  const auto again = start_shell("a");
  ASSERT_TRUE(update(keeping_inactive(false)).answer.ok);
  EXPECT_FALSE(is_live(again));
  EXPECT_TRUE(is_live(b));
}

TEST_F(SettingsCommands, WithoutVisibleWorkspacesEveryWorkspaceTerminalStops) {
  workspaces::test::insert_workspace(*state->database, workspaces::test::StoredRow("a").hidden());
  const auto a = start_shell("a");
  const auto unlisted = start_shell("unlisted");
  const auto global = start_shell("global-terminal");
  ASSERT_TRUE(update(keeping_inactive(false)).answer.ok);
  EXPECT_FALSE(is_live(a));
  EXPECT_FALSE(is_live(unlisted));
  EXPECT_TRUE(is_live(global));
}

TEST_F(SettingsCommands, ABusyStoreIsStorageBusy) {
  workspaces::test::HeldWriteLock held(*state->database);
  auto reply = update(default_sections());
  EXPECT_FALSE(reply.answer.ok);
  EXPECT_EQ(reply.value(),
            json({{"code", "STORAGE_BUSY"}, {"message", "Persistent workspace storage could not be updated."}}));
}

TEST(InactiveWorkspaces, TheLastOpenedIsTheGreatestStampAndTheLaterOfEqualOnes) {
  auto record = [](std::string id, std::string opened) {
    workspaces::WorkspaceRecord r;
    r.id = std::move(id);
    r.last_opened_at = std::move(opened);
    return r;
  };
  const struct {
    const char* what;
    std::vector<workspaces::WorkspaceRecord> visible;
    std::optional<std::string> expected;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"greatest stamp", {record("x", "2024-05-02"), record("y", "2024-05-01")}, "x"},
      {"equal stamps", {record("x", "2024-05-01"), record("y", "2024-05-01")}, "y"},
      {"longer text of the same start", {record("x", "2024-05-01Z"), record("y", "2024-05-01")}, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_opened_workspace_id(c.visible), c.expected) << c.what;
}

}  // namespace
}  // namespace brindlemoor::settings
