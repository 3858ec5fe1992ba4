#include "terminals/agent_sessions/claude_sessions.hpp"

#include "fixtures/temp_dir.hpp"
#include "support/json/json_text.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* listed_session_1 = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr const char* listed_session_2 = "6fa459ea-ee8a-4ca4-894e-db77e160355e";
constexpr const char* session_3 = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* listed_browser_session = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

void write_json(const fs::path& path, const json& value) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << value.dump();
}

class ClaudeSessions : public ::testing::Test {
 protected:
  fs::path config() const { return folder / "claude-config"; }
  fs::path state_file() const { return folder / "browser-broker.json"; }

  // The --mcp-config pair with which Claude was given this terminal's browser tools.
  json browser_flags() const {
    const json config_text = {{"mcpServers",
                               {{"brindlemoor_browser",
                                 {{"env",
                                   {{"BRINDLEMOOR_BROWSER_STATE_FILE", state_file().string()},
                                    {"BRINDLEMOOR_BROWSER_SESSION", listed_browser_session}}}}}}}};
    return json::array({"--verbose", "--mcp-config", config_text.dump()});
  }

  ClaudeShutdownOwnership record(std::optional<std::string> session, bool with_browser = true) const {
    std::optional<OwnedBrowserSession> browser;
    if (with_browser) browser = OwnedBrowserSession{state_file().string(), listed_browser_session};
    return {"/opt/claude/bin/claude", config(), std::move(session), std::move(browser)};
  }

  void write_roster(const json& workers) const { write_json(claude_roster_path(config()), {{"workers", workers}}); }
  void write_job(const std::string& session, const std::string& job_template) const {
    write_json(config() / "jobs" / session.substr(0, 8) / "state.json",
               {{"template", job_template}, {"sessionId", session}});
  }

  testing::TempDir folder;
};

TEST_F(ClaudeSessions, ReadsTheRecordsThatTerminalsLeave) {
  const json full = {{"program", "/opt/claude"},
                     {"config_directory", "/home/u/.claude"},
                     {"session", listed_session_1},
                     {"browser", {{"state_file", "/d/browser-broker.json"}, {"session", listed_browser_session}}},
                     {"extra", 1}};
  const auto read = parse_claude_session_record(full);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (ClaudeShutdownOwnership{"/opt/claude", "/home/u/.claude", listed_session_1,
                                            OwnedBrowserSession{"/d/browser-broker.json", listed_browser_session}}));

  const auto bare = parse_claude_session_record(
      {{"program", "/opt/claude"}, {"config_directory", "/c"}, {"session", nullptr}, {"browser", nullptr}});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->session);
  EXPECT_FALSE(bare->browser);

  const json refused[] = {
      {{"config_directory", "/c"}},
      {{"program", "/opt/claude"}, {"config_directory", 7}},
      {{"program", "/opt/claude"}, {"config_directory", "/c"}, {"session", 1}},
      {{"program", "/opt/claude"}, {"config_directory", "/c"}, {"browser", {{"session", listed_browser_session}}}},
      "text",
  };
  for (const auto& value : refused) EXPECT_FALSE(parse_claude_session_record(value)) << value.dump();
}

TEST(ClaudeSessionRecord, ReadsTheBrowserAsAnObjectOrAPairOfTexts) {
  const auto with_browser = [](json browser) {
    return json{{"program", "/opt/claude"}, {"config_directory", "/c"}, {"browser", std::move(browser)}};
  };
  const auto pair = parse_claude_session_record(with_browser(json::array({"/d/state.json", "browser-1"})));
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->browser, (OwnedBrowserSession{"/d/state.json", "browser-1"}));
  const auto object =
      parse_claude_session_record(with_browser({{"session", "browser-1"}, {"state_file", "/d/state.json"}}));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->browser, pair->browser);
  for (const json& refused : {json::array({"/d/state.json"}), json::array({"/d/state.json", "browser-1", "x"}),
                              json::array({"/d/state.json", 1}), json("/d/state.json")}) {
    EXPECT_FALSE(parse_claude_session_record(with_browser(refused))) << refused;
  }

  // Records are read from their text with repeated keys refused, at any depth.
  const auto read_text = [](std::string_view text) -> std::expected<ClaudeShutdownOwnership, std::string> {
    auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
    if (!document) return std::unexpected(std::string("unparsable"));
    return parse_claude_session_record(document->value);
  };
  EXPECT_TRUE(read_text(R"({"program":"/p","config_directory":"/c",)"
                        R"("browser":{"state_file":"/d/state.json","session":"b"}})"));
  EXPECT_FALSE(read_text(R"({"program":"/p","config_directory":"/c",)"
                         R"("browser":{"state_file":"/d/state.json","session":"b","session":"c"}})"));
}

TEST_F(ClaudeSessions, FindsTheBackgroundSessionATerminalOwns) {
  const json by_session = {{"sessionId", listed_session_1}};
  const json by_browser = {{"sessionId", listed_session_2}, {"dispatch", {{"respawnFlags", browser_flags()}}}};
  const json by_launch_args = {{"sessionId", session_3}, {"dispatch", {{"launch", {{"args", browser_flags()}}}}}};
  const json by_flag_args = {{"sessionId", listed_session_1},
                             {"dispatch", {{"launch", {{"flagArgs", browser_flags()}}}}}};
  const OwnedClaudeSession worker_a{"0a1b2c3d", listed_session_1};
  const OwnedClaudeSession worker_b{"0A1B2C3E", listed_session_2};
  const OwnedClaudeSession worker_c{"0a1b2c3f", session_3};

  struct Case {
    const char* name;
    std::optional<json> workers;  // none: no roster at all
    std::optional<std::string> session;
    bool with_browser;
    ClaudeSessionResolution expected;
  };
  const Case cases[] = {
      {"the worker with the record's session wins", json{{"0a1b2c3d", by_session}, {"0A1B2C3E", by_browser}},
       listed_session_1, true, worker_a},
      {"two owned workers and no session", json{{"0A1B2C3E", by_browser}, {"0a1b2c3f", by_launch_args}}, std::nullopt,
       true, AmbiguousClaudeSessions{}},
      {"the only owned worker, whatever its session", json{{"0A1B2C3E", by_browser}}, session_3, true, worker_b},
      {"an owned worker without a UUID session is no candidate",
       json{{"0a1b2c3d", {{"sessionId", "not-a-uuid"}, {"dispatch", {{"respawnFlags", browser_flags()}}}}},
            {"0a1b2c3f", by_launch_args}},
       std::nullopt, true, worker_c},
      {"malformed worker ids are never owned",
       json{{"0a1b2c3", by_flag_args}, {"0a1b2c3d4", by_flag_args}, {"0a1b2c3g", by_flag_args}}, listed_session_1, true,
       std::monostate{}},
      {"a record without a browser session owns no worker by its flags", json{{"0A1B2C3E", by_browser}}, std::nullopt,
       false, std::monostate{}},
      {"no roster, no job", std::nullopt, listed_session_1, true, std::monostate{}},
  };
  for (const auto& c : cases) {
    fs::remove_all(config());
    if (c.workers) write_roster(*c.workers);
    EXPECT_EQ(resolve_owned_claude_session(record(c.session, c.with_browser)), c.expected) << c.name;
  }
}

TEST_F(ClaudeSessions, FallsBackToTheBackgroundJobAndTheRememberedSession) {
  write_job(listed_session_1, "bg");
  EXPECT_EQ(resolve_owned_claude_session(record(listed_session_1)),
            ClaudeSessionResolution(OwnedClaudeSession{std::string(listed_session_1).substr(0, 8), listed_session_1}));
  write_job(listed_session_1, "fg");
  EXPECT_EQ(resolve_owned_claude_session(record(listed_session_1)), ClaudeSessionResolution());

  // A terminal without a session of its own: the session an earlier clean-up remembered.
  write_job(listed_session_2, "bg");
  const auto remembered = claude_terminal_sessions_path(record(std::nullopt));
  ASSERT_EQ(remembered, folder.path() / "claude-terminal-sessions" / (std::string(listed_browser_session) + ".json"));
  write_json(*remembered, {{"configDirectory", config().string()}, {"session", listed_session_2}});
  EXPECT_EQ(resolve_owned_claude_session(record(std::nullopt)),
            ClaudeSessionResolution(OwnedClaudeSession{std::string(listed_session_2).substr(0, 8), listed_session_2}));
  write_json(*remembered, {{"configDirectory", "/elsewhere"}, {"session", listed_session_2}});
  EXPECT_EQ(resolve_owned_claude_session(record(std::nullopt)), ClaudeSessionResolution());

  auto relative = record(std::nullopt);
  relative.browser->state_file = "browser-broker.json";
  EXPECT_FALSE(claude_terminal_sessions_path(relative));
}

TEST_F(ClaudeSessions, ASavedClaudeTerminalAttachesToTheSessionItOwns) {
  TerminalLaunchRequest request;
  request.kind = "claude";
  request.program = "/opt/claude/bin/claude";
  request.environment["CLAUDE_CONFIG_DIR"] = config().string();
  request.args = browser_flags().get<std::vector<std::string>>();
  request.initial_output = "restored transcript";

  write_roster({{"0A1B2C3E", {{"sessionId", listed_session_2}, {"dispatch", {{"respawnFlags", browser_flags()}}}}},
                {"0a1b2c3f", {{"sessionId", session_3}, {"dispatch", {{"launch", {{"args", browser_flags()}}}}}}}});
  auto ambiguous = request;
  const auto refused = attach_owned_claude_session(ambiguous);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "CLAUDE_SESSION_AMBIGUOUS");
  EXPECT_EQ(refused.error().message,
            "Several Claude background sessions belong to this terminal. Keep the session you want in Claude's "
            "agent view before restarting it.");
  EXPECT_EQ(ambiguous.args, request.args);

  write_roster({{"0A1B2C3E", {{"sessionId", listed_session_2}, {"dispatch", {{"respawnFlags", browser_flags()}}}}}});
  auto attached = request;
  ASSERT_TRUE(attach_owned_claude_session(attached));
  EXPECT_EQ(attached.args, (std::vector<std::string>{"attach", "0A1B2C3E"}));
  EXPECT_EQ(attached.agent_session_id, listed_session_2);
  EXPECT_EQ(attached.initial_output, "");
  EXPECT_TRUE(attached.has_user_input);

  auto codex = request;
  codex.kind = "codex";
  ASSERT_TRUE(attach_owned_claude_session(codex));
  EXPECT_EQ(codex.args, request.args);
}

}  // namespace
}  // namespace brindlemoor::terminals
