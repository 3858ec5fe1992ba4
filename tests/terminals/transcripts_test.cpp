#include "terminals/sessions/transcripts.hpp"

#include "agent_store_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "terminal_test_support.hpp"
#include "terminals/agent_sessions/agent_session_stores.hpp"
#include "terminals/agent_sessions/cline_history.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fstream>

namespace brindlemoor::terminals {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

class Transcripts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::open_database(data.path());
    ASSERT_TRUE(opened.has_value());
    state.database = opened->database;
    state.terminals = std::make_shared<TerminalRegistry>();
    std::filesystem::create_directories(folder());
    auto db = storage::lock_database(*state.database);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->connection()
                    .execute("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                             "VALUES (?, ?, 'w', 'main', '', '2026-01-01T00:00:00.000Z')",
                             workspace, folder().string())
                    .has_value());
  }

  std::filesystem::path folder() const { return data.path() / "repo"; }

  TerminalSnapshot snapshot(const std::string& kind, bool has_user_input = true) const {
    TerminalSnapshot shown;
    shown.id = support::new_uuid_text();
    shown.workspace_id = workspace;
    shown.tab_id = "tab";
    shown.name = "T";
    shown.kind = kind;
    shown.output = "out";
    shown.has_user_input = has_user_input;
    return shown;
  }

  // Registers a session that the registry knows as running in this workspace.
  void register_running(const TerminalSnapshot& shown) {
    TerminalSessionState session;
    session.launch.terminal_id = shown.id;
    session.launch.workspace_id = shown.workspace_id;
    session.launch.kind = shown.kind;
    session.launch.agent_session_id = shown.agent_session_id;
    session.has_user_input = shown.has_user_input;
    session.output = shown.output;
    state.terminals->replace(shown.id, std::make_shared<TerminalSession>(std::move(session)));
  }

  std::optional<TerminalTranscript> row(const TerminalSnapshot& shown) {
    return load_terminal_transcript(*state.database, shown.workspace_id, shown.id);
  }

  TempDir data;
  core::ApplicationState state;
  std::string workspace = support::new_uuid_text();
};

TEST_F(Transcripts, StoresAndLoadsRowsKeepingAKnownAgent) {
  TerminalTranscript first{.workspace_id = workspace,
                           .terminal_id = "t1",
                           .output = "one",
                           .updated_at = "2026-01-01T00:00:00.000Z",
                           .agent = "claude",
                           .agent_session_id = "abc",
                           .has_user_input = true};
  ASSERT_TRUE(upsert_terminal_transcript(*state.database, first).has_value());
  EXPECT_EQ(load_terminal_transcript(*state.database, workspace, "t1"), first);

  auto second = first;
  second.output = "two";
  second.agent.reset();
  second.agent_session_id.reset();
  second.has_user_input = false;
  ASSERT_TRUE(upsert_terminal_transcript(*state.database, second).has_value());
  const auto stored = load_terminal_transcript(*state.database, workspace, "t1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->output, "two");
  EXPECT_EQ(stored->agent, "claude");
  EXPECT_FALSE(stored->agent_session_id.has_value());
  EXPECT_FALSE(stored->has_user_input);
  EXPECT_FALSE(load_terminal_transcript(*state.database, workspace, "t2").has_value());
}

TEST_F(Transcripts, DecidesTheAgentAndSessionOfEachTerminal) {
  struct Case {
    std::string label;
    TerminalSnapshot shown;
    std::optional<std::string> agent;
    std::optional<std::string> session;
  };
  auto shell_with_session = snapshot("powershell");
  shell_with_session.agent_session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::vector<Case> cases{
      {"agent without a found session", snapshot("claude"), "claude", "brindlemoor:latest"},
      {"agent never used", snapshot("claude", false), "claude", std::nullopt},
      {"shell", snapshot("powershell"), std::nullopt, std::nullopt},
      {"shell running codex", shell_with_session, "codex", shell_with_session.agent_session_id},
      {"not an agent program", snapshot("omp"), std::nullopt, std::nullopt},
      {"pi", snapshot("pi"), "pi", "brindlemoor:latest"},
      {"kilo", snapshot("kilo"), "kilo", "brindlemoor:latest"},
  };
  for (const auto& [label, shown, agent, session] : cases) {
    record_terminal_transcript(state, shown, false);
    const auto stored = row(shown);
    ASSERT_TRUE(stored.has_value()) << label;
    EXPECT_EQ(stored->agent, agent) << label;
    EXPECT_EQ(stored->agent_session_id, session) << label;
  }
}

TEST_F(Transcripts, TwoTerminalsOfOneKindStartFreshConversations) {
  const auto first = snapshot("claude");
  const auto second = snapshot("claude");
  register_running(first);
  register_running(second);
  record_terminal_transcript(state, first, true);
  EXPECT_EQ(row(first)->agent_session_id, "brindlemoor:fresh");
}

// A conversation not found while the terminal ran is, when it is saved, the
// newest of its folder's own in the agent's store; with another terminal of
// the kind in the workspace it could be that one's, and none is taken.
TEST_F(Transcripts, AFinalSaveTakesTheNewestConversationOfTheFolder) {
  ScopedEnvironment home("HOME", data.path().string());
  ScopedEnvironment data_home("XDG_DATA_HOME", (data.path() / "share").string());
  testing::add_opencode_conversations(data.path() / "share" / "opencode" / "opencode.db",
                                      {{.id = "ses_older", .directory = folder(), .updated = 1},
                                       {.id = "ses_newer", .directory = folder() / "", .updated = 2},
                                       {.id = "ses_elsewhere", .directory = data.path() / "other", .updated = 3},
                                       {.id = "ses_subagent", .directory = folder(), .updated = 4, .parent = "x"}});
  auto alone = snapshot("opencode");
  alone.agent_session_id = "brindlemoor:latest";
  register_running(alone);
  record_terminal_transcript(state, alone, false);
  EXPECT_EQ(row(alone)->agent_session_id, "brindlemoor:latest");
  record_terminal_transcript(state, alone, true);
  EXPECT_EQ(row(alone)->agent_session_id, "ses_newer");
  EXPECT_EQ(snapshot_terminal_session(*state.terminals, alone.id)->agent_session_id, "ses_newer");
  EXPECT_EQ(newest_agent_session("opencode", (data.path() / "nowhere").string()), std::nullopt);

  const auto first = snapshot("opencode");
  const auto second = snapshot("opencode");
  register_running(first);
  register_running(second);
  record_terminal_transcript(state, first, true);
  EXPECT_EQ(row(first)->agent_session_id, "brindlemoor:fresh");
}

TEST_F(Transcripts, TerminalsOutsideAWorkspaceGetNoRow) {
  for (const std::string key : {"global-terminal", "agent-run:1", "agent-run-preview:1"}) {
    auto shown = snapshot("claude");
    shown.workspace_id = key;
    record_terminal_transcript(state, shown, true);
    EXPECT_FALSE(row(shown).has_value()) << key;
  }
}

TEST_F(Transcripts, AShortenedCodexSessionBecomesTheOneThreadItBegins) {
  TempDir home;
  ScopedEnvironment home_variable("HOME", home.path().string());
  ScopedEnvironment codex_home("CODEX_HOME", (home.path() / "codex").string());
  std::filesystem::create_directories(home.path() / "codex");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home.path() / "codex" / "state_5.sqlite").c_str(), &db), SQLITE_OK);
  const std::string rows =
      "CREATE TABLE threads (id TEXT, cwd TEXT, archived INTEGER);"
      "INSERT INTO threads VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', '" +
      folder().string() +
      "/', 0);"
      "INSERT INTO threads VALUES ('0f8fad5b-d9cb-469f-a165-aaaaaaaaaaaa', '/elsewhere', 0);"
      "INSERT INTO threads VALUES ('1b4e28ba-2fa1-11d2-883f-0016d3cca427', '" +
      folder().string() +
      "', 0);"
      "INSERT INTO threads VALUES ('1b4e28ba-2fa1-11d2-883f-0016d3ccffff', '" +
      folder().string() + "', 0);";
  ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto unique = snapshot("codex");
  unique.agent_session_id = "0f8fad5b-d9cb-469f-a165-7086";  // 28 characters, one thread in the folder
  register_running(unique);
  record_terminal_transcript(state, unique, true);
  EXPECT_EQ(row(unique)->agent_session_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(snapshot_terminal_session(*state.terminals, unique.id)->agent_session_id,
            "0f8fad5b-d9cb-469f-a165-70867728950e");

  auto shared = snapshot("codex");
  shared.agent_session_id = "1b4e28ba-2fa1-11d2-883f-0016d3cc";  // begins two threads
  record_terminal_transcript(state, shared, true);
  EXPECT_EQ(row(shared)->agent_session_id, "1b4e28ba-2fa1-11d2-883f-0016d3cc");
}

TEST_F(Transcripts, IndexedSessionsComeFromTheAgentsIndexFiles) {
  TempDir home;
  ScopedEnvironment home_variable("HOME", home.path().string());
  std::filesystem::create_directories(home.path() / ".factory" / "cache");
  std::ofstream(home.path() / ".factory" / "cache" / "session-discovery-index.json")
      << R"({"entries":{"z":{"cwd":")" << folder().string() << R"(","modifiedTimeMs":10,"id":"droid-first"},)"
      << R"("a":{"cwd":")" << folder().string() << R"(/.","modifiedTimeMs":10,"id":"droid-later"},)"
      << R"("m":{"cwd":")" << folder().string() << R"(","modifiedTimeMs":99.5,"id":"droid-fraction"},)"
      << R"("o":{"cwd":"/other","modifiedTimeMs":50,"id":"droid-other"}}})";
  EXPECT_EQ(find_indexed_agent_session("droid", folder().string()), "droid-later");

  std::filesystem::create_directories(home.path() / ".gemini" / "antigravity-cli" / "cache");
  std::ofstream(home.path() / ".gemini" / "antigravity-cli" / "cache" / "last_conversations.json")
      << R"({"/other":"x",")" << folder().string() << R"(":"agy-conversation"})";
  const auto shown = snapshot("antigravity");
  register_running(shown);
  record_terminal_transcript(state, shown, true);
  EXPECT_EQ(row(shown)->agent_session_id, "agy-conversation");

  ScopedEnvironment relative_home("HOME", "relative/home");
  EXPECT_FALSE(find_indexed_agent_session("droid", folder().string()).has_value());
}

TEST(ClineHistory, RunsTheProgramFromAbsolutePathEntriesOnlyAndTakesTheFirstMatch) {
  TempDir workspace;
  // A program of that name committed to the workspace must never run.
  testing::write_script(workspace.path() / "cline",
                        "touch ran-from-workspace; echo '[{\"pid\":4242,\"sessionId\":\"x\"}]'");
  const std::vector<std::uint32_t> pids{4242};
  {
    // Relative and empty entries name the current folder: skipped, even when
    // the lookup runs from inside the workspace.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workspace.path());
    ScopedEnvironment path("PATH", ".::bin");
    const auto found = find_cline_session_id(pids, workspace.path());
    std::filesystem::current_path(previous);
    EXPECT_FALSE(found.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(workspace.path() / "ran-from-workspace"));

  ScopedEnvironment path("PATH", testing::path_with_fake_agents());
  EXPECT_EQ(find_cline_session_id(pids, workspace.path()), "cline-session-4242");
  // The first matching object has no session: nothing, although a later one has.
  EXPECT_FALSE(find_cline_session_id(std::vector<std::uint32_t>{4243, 4244}, workspace.path()).has_value());
  EXPECT_FALSE(find_cline_session_id(std::vector<std::uint32_t>{}, workspace.path()).has_value());
}

// The history names the process that runs a conversation: the terminal's
// own, or a hub process of another terminal or of nobody.
TEST(ClineHistory, TheTerminalsSessionsAreThoseOfItsProcessesThenThoseBegunInItsFolderSinceItsStart) {
  const std::string history = R"([
    {"sessionId": "own-process-elsewhere", "pid": 4242, "cwd": "/elsewhere", "startedAt": "2026-12-18T13:21:00.000Z"},
    {"sessionId": "hub-since-start", "pid": 1, "cwd": "/repo/ws", "startedAt": "2026-12-18T13:21:00.000Z"},
    {"sessionId": "hub-before-start", "pid": 1, "cwd": "/repo/ws", "startedAt": "2026-12-18T13:19:59.999Z"},
    {"sessionId": "own-process", "pid": 4242, "cwd": "/repo/ws/", "startedAt": "2026-12-18T13:00:00.000Z"},
    {"sessionId": "hub-without-start", "pid": 1, "cwd": "/repo/ws"},
    {"sessionId": "hub-without-folder", "pid": 1, "startedAt": "2026-12-18T13:21:00.000Z"},
    {"pid": 4242, "cwd": "/repo/ws", "startedAt": "2026-12-18T13:21:00.000Z"}])";
  const auto at = [](std::string_view text) { return *support::parse_rfc3339(text); };
  const std::vector<std::uint32_t> own{4242};
  struct Case {
    const char* what;
    std::string history;
    std::vector<std::uint32_t> pids;
    std::string folder;
    std::string started;
    std::vector<std::string> expected;
  } cases[] = {
      {"own process first, then the hub's since the start",
       history,
       own,
       "/repo/ws",
       "2026-12-18T13:20:00.000Z",
       {"own-process", "hub-since-start"}},
      {"no process of the terminal in the history",
       history,
       {},
       "/repo/ws",
       "2026-12-18T13:20:00.000Z",
       {"hub-since-start"}},
      {"begun before the start: only the own process's",
       history,
       own,
       "/repo/ws",
       "2026-12-18T13:22:00.000Z",
       {"own-process"}},
      {"another folder", history, own, "/elsewhere", "2026-12-18T13:20:00.000Z", {"own-process-elsewhere"}},
      {"no JSON array", R"({"sessionId": "x"})", own, "/repo/ws", "2026-12-18T13:20:00.000Z", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        cline_sessions_of_terminal(c.history, {.process_ids = c.pids, .folder = c.folder, .started_at = at(c.started)}),
        c.expected)
        << c.what;
  }
}

TEST(SessionFolders, CompareInTheirNormalForm) {
  EXPECT_EQ(normalize_session_folder("/home/me/repo/"), "/home/me/repo");
  EXPECT_EQ(normalize_session_folder("/home/me/./repo"), "/home/me/repo");
  EXPECT_NE(normalize_session_folder("/home/me/Repo"), normalize_session_folder("/home/me/repo"));
  EXPECT_EQ(normalize_session_folder("/"), "/");
}

TEST(SessionFolders, ResolvesACodexPrefixOnlyToAUniqueUuid) {
  const std::set<std::string> candidates{"0f8fad5b-d9cb-469f-a165-70867728950e",
                                         "0f8fad5b-d9cb-469f-a165-7086-not-uuid"};
  EXPECT_EQ(resolve_codex_session_prefix("0f8fad5b-d9cb-469f-a165-7086", candidates),
            "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_FALSE(resolve_codex_session_prefix("0f8fad5b-d9cb-469f-a16", candidates).has_value());  // 23 bytes
}

}  // namespace
}  // namespace brindlemoor::terminals
