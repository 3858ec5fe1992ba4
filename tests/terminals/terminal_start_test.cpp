#include "terminals/sessions/terminal_start.hpp"

#include "agent_store_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "terminal_test_support.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

void run_store_sql(const std::filesystem::path& store, const std::string& sql) {
  std::filesystem::create_directories(store.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  // The discovery thread may be reading the store at this moment, as the agent's own reader would.
  sqlite3_busy_timeout(db, 10000);
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(result, SQLITE_OK) << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// Counts the looks at an agent's database: every look opens its file, which
// a writer that keeps the database open does only once, before the count.
class StoreLooks {
 public:
  explicit StoreLooks(const std::filesystem::path& database)
      : name_(database.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, database.parent_path().c_str(), IN_OPEN), 0);
  }
  StoreLooks(const StoreLooks&) = delete;
  StoreLooks& operator=(const StoreLooks&) = delete;
  ~StoreLooks() { ::close(fd_); }

  // The looks so far: each one has queued its open by the time it returns.
  int count() {
    alignas(inotify_event) std::array<char, 4096> events{};
    for (ssize_t got = 0; (got = ::read(fd_, events.data(), events.size())) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event{};
        std::memcpy(&event, events.data() + at, sizeof(event));
        const std::string_view name(events.data() + at + sizeof(event), event.len);
        if (name.substr(0, name.find('\0')) == name_) ++looks_;
        at += static_cast<ssize_t>(sizeof(event) + event.len);
      }
    }
    return looks_;
  }

 private:
  std::string name_;
  int fd_;
  int looks_ = 0;
};

// An agent that keeps its database open while it runs and adds conversations
// to it (fixtures/agents/opencode/store_writer), in a process of its own as
// the real one: SQLite shares a database's open files within a process.
class RunningAgent {
 public:
  RunningAgent(const std::filesystem::path& database, std::filesystem::path done) : done_(std::move(done)) {
    // The conversations table, made before anything is counted.
    if (!std::filesystem::exists(database)) testing::add_opencode_conversations(database, {});
    const auto writer = testing::fake_agent_folder().parent_path() / "opencode" / "store_writer";
    const std::string command = "'" + writer.string() + "' '" + database.string() + "' '" + done_.string() + "'";
    pipe_ = ::popen(command.c_str(), "w");
    EXPECT_NE(pipe_, nullptr);
  }
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;
  // Ends the agent, which closes the database.
  ~RunningAgent() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }

  // Returns once the conversation is in the database.
  void add(const std::string& id, const std::filesystem::path& folder) {
    ASSERT_NE(pipe_, nullptr);
    std::fprintf(pipe_, "%s %s\n", id.c_str(), folder.c_str());
    std::fflush(pipe_);
    ++added_;
    ASSERT_TRUE(testing::eventually([&] { return lines_done() == added_; }));
  }

 private:
  int lines_done() const {
    std::ifstream file(done_);
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }

  std::filesystem::path done_;
  FILE* pipe_ = nullptr;
  int added_ = 0;
};

class TerminalStart : public ::testing::Test {
 protected:
  void SetUp() override {
    state->terminals = registry;
    std::filesystem::create_directories(folder());
    auto db = storage::lock_database(*state->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->connection().execute("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                                 "VALUES (?, ?, 'w', 'main', '', '2026-01-01T00:00:00.000Z')",
                                 workspace, folder().string()));
  }
  void TearDown() override {
    for (const auto& handle : registry->discoveries.all()) handle->wait_done();
    shutdown_all_terminals(*registry);
  }

  std::filesystem::path folder() const { return data.path() / "repo"; }

  // A workspace terminal of `kind` whose program waits for one line.
  TerminalLaunchRequest agent_request(const std::string& kind) const {
    auto request = testing::shell_request({"-c", "read line"}, workspace);
    request.kind = kind;
    request.profile_id = kind;
    request.working_folder = folder();
    return request;
  }

  void expect_cline_terminal_finds_kipmy(const std::string& writes_history);

  TempDir data;
  TempDir home;
  ScopedEnvironment home_variable{"HOME", home.path().string()};
  ScopedEnvironment codex_home{"CODEX_HOME", (home.path() / "codex").string()};
  ScopedEnvironment data_home{"XDG_DATA_HOME", (home.path() / "data").string()};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(data);
  std::shared_ptr<TerminalRegistry> registry = std::make_shared<TerminalRegistry>();
  std::string workspace = support::new_uuid_text();
};

// A stopped terminal keeps its output but nothing of its program, and the
// shutdown returns once every thread of the terminals and their discoveries
// has ended.
TEST_F(TerminalStart, NothingOfAStoppedTerminalOrOfTheShutDownOnesStaysBehind) {
  ScopedEnvironment path("PATH", testing::path_with_fake_agents());
  const auto held_before = testing::HeldProcessResources::now();
  const auto threads_before = testing::threads_named("bm-term-");
  const auto stopped = agent_request("custom");
  ASSERT_TRUE(start_terminal_session(registry, stopped));
  ASSERT_TRUE(stop_terminal_session(*registry, stopped.terminal_id));
  EXPECT_EQ(snapshot_terminal_session(*registry, stopped.terminal_id)->status, TerminalStatus::exited);
  EXPECT_EQ(testing::HeldProcessResources::now(), held_before);

  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, agent_request("codex")));
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, agent_request("opencode")));
  shutdown_all_terminals(*registry);
  EXPECT_EQ(testing::threads_named("bm-term-"), threads_before);
  EXPECT_EQ(testing::HeldProcessResources::now(), held_before);
}

// A start that the shutdown overtakes is refused wherever it stands: before
// its spawn, or at its registration once its program already runs (the spawn
// alone, as a start that passed the first look reaches it). Nothing of it
// stays behind: no session, discovery, program or thread.
TEST_F(TerminalStart, AStartOnceTheShutdownBeganIsRefusedAndLeavesNothingBehind) {
  ScopedEnvironment path("PATH", testing::path_with_fake_agents());
  const auto held_before = testing::HeldProcessResources::now();
  const auto threads_before = testing::threads_named("bm-term-");
  shutdown_all_terminals(*registry);

  EXPECT_EQ(start_terminal_session(registry, agent_request("custom")).error(), terminals_stopping());
  EXPECT_EQ(launch_terminal_with_session_discovery(*state, agent_request("codex")).error(), terminals_stopping());
  EXPECT_EQ(spawn_terminal_session(registry, agent_request("custom")).error(), terminals_stopping());
  EXPECT_TRUE(registry->list().empty());
  EXPECT_TRUE(registry->discoveries.all().empty());
  EXPECT_EQ(testing::threads_named("bm-term-"), threads_before);
  EXPECT_EQ(testing::HeldProcessResources::now(), held_before);
}

TEST_F(TerminalStart, AnInvalidRequestLeavesTheRunningTerminalAlone) {
  auto first = agent_request("custom");
  const auto id = first.terminal_id;
  const auto started = start_terminal_session(registry, first);
  ASSERT_TRUE(started) << started.error().code;

  auto invalid = first;
  invalid.cols = 1;
  const auto refused = start_terminal_session(registry, invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "INVALID_TERMINAL_REQUEST");
  EXPECT_EQ(snapshot_terminal_session(*registry, id)->pid, started->pid);

  auto again = start_terminal_session(registry, first);
  ASSERT_TRUE(again);
  EXPECT_NE(again->pid, started->pid);
  EXPECT_EQ(registry->list().size(), 1U);
}

TEST_F(TerminalStart, DiscoversTheCodexConversationCreatedAfterTheStart) {
  const auto store = home.path() / "codex" / "state_5.sqlite";
  run_store_sql(store,
                "CREATE TABLE threads (id TEXT, cwd TEXT, archived INTEGER);"
                "INSERT INTO threads VALUES ('old-thread', '" +
                    folder().string() + "', 0);");
  const auto request = agent_request("codex");
  const auto started = launch_terminal_with_session_discovery(*state, request);
  ASSERT_TRUE(started) << started.error().code;
  EXPECT_FALSE(started->agent_session_id);
  // The agent begins its conversation at the first message.
  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  run_store_sql(store,
                "INSERT INTO threads VALUES ('elsewhere-thread', '/elsewhere', 0);"
                "INSERT INTO threads VALUES ('new-thread', '" +
                    folder().string() + "/', 0);");

  wait_for_terminal_discovery(*registry, request.terminal_id);
  EXPECT_EQ(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id, "new-thread");
  const auto row = load_terminal_transcript(*state->database, workspace, request.terminal_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->agent, "codex");
  EXPECT_EQ(row->agent_session_id, "new-thread");
}

TEST_F(TerminalStart, AnOpenCodeSessionIdOutsideTheTokenRuleIsNotStored) {
  const auto store = home.path() / "data" / "opencode" / "opencode.db";
  run_store_sql(store, "CREATE TABLE session (id TEXT, directory TEXT, time_archived INTEGER);");
  const auto request = agent_request("opencode");
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  run_store_sql(store, "INSERT INTO session VALUES ('ses/1', '" + folder().string() + "', NULL);");

  wait_for_terminal_discovery(*registry, request.terminal_id);
  EXPECT_FALSE(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id);
}

TEST_F(TerminalStart, OnlyAgentsThatChooseTheirConversationWithoutAKnownOneAreDiscovered) {
  auto known = agent_request("codex");
  known.agent_session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto claude = agent_request("claude");
  for (const auto& request : {known, claude}) {
    EXPECT_FALSE(wants_session_discovery(request));
    ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
    EXPECT_EQ(registry->discoveries.find(request.terminal_id), nullptr);
  }
  for (const char* kind : {"opencode", "kilo", "cline"}) EXPECT_TRUE(wants_session_discovery(agent_request(kind)));
  EXPECT_FALSE(wants_session_discovery(agent_request("pi")));
  // A marker names no conversation: the agent may still begin one.
  auto marked = agent_request("cline");
  marked.agent_session_id = "brindlemoor:latest";
  EXPECT_TRUE(wants_session_discovery(marked));
  // The first transcript row is stored at the start.
  EXPECT_TRUE(load_terminal_transcript(*state->database, workspace, claude.terminal_id));
}

TEST_F(TerminalStart, ADiscoveryWritesOnlyToTheStartItWasMadeFor) {
  run_store_sql(home.path() / "codex" / "state_5.sqlite",
                "CREATE TABLE threads (id TEXT, cwd TEXT, archived INTEGER);"
                "INSERT INTO threads VALUES ('found-thread', '" +
                    folder().string() + "', 0);");
  const auto request = agent_request("codex");
  ASSERT_TRUE(start_terminal_session(registry, request));
  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  // Asked to finish before it begins: one look, no waiting for the agent.
  std::stop_source finished;
  finished.request_stop();
  SessionDiscoveryJob job{.kind = "codex",
                          .working_folder = folder().string(),
                          .terminal_id = request.terminal_id,
                          .known_sessions = {},
                          .database = state->database,
                          .registry = registry,
                          .instance_id = support::new_uuid_v4(),
                          .handle = nullptr};
  run_session_discovery(job, finished.get_token());
  EXPECT_FALSE(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id);

  job.instance_id = registry->find(request.terminal_id)->instance();
  run_session_discovery(job, finished.get_token());
  EXPECT_EQ(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id, "found-thread");
}

TEST_F(TerminalStart, RecordsWhatAClaudeTerminalOwnsInTheCleanUpFolder) {
  auto request = agent_request("claude");
  request.program = (testing::fake_agent_folder() / "claude").string();
  request.args.clear();
  request.agent_session_id = "claude-session";
  request.environment["CLAUDE_CONFIG_DIR"] = (home.path() / "claude-config").string();
  const auto cleanup = data.path() / "terminal-cleanup-run";
  std::filesystem::create_directories(cleanup);
  ASSERT_TRUE(start_terminal_session(registry, request, cleanup));

  std::vector<std::filesystem::path> records;
  for (const auto& entry : std::filesystem::directory_iterator(cleanup)) records.push_back(entry.path());
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].extension(), ".json");
  // Named for its terminal, so that the run's end finds it: "<terminal id>.<uuid>".
  const std::string stem = records[0].stem().string();
  EXPECT_TRUE(support::parse_uuid(stem.substr(stem.rfind('.') + 1))) << stem;
  std::ifstream file(records[0]);
  const auto record = nlohmann::json::parse(file);
  EXPECT_EQ(record["session"], "claude-session");

  // A folder that cannot take the record does not stop the start.
  EXPECT_TRUE(start_terminal_session(registry, request, data.path() / "missing"));
}

// Kilo keeps its conversations as OpenCode does, in a database of its own.
// Two terminals of one agent in one folder: the conversation goes to the one
// that was written to, and one that another terminal took is never taken.
TEST_F(TerminalStart, TerminalsOfOneFolderEachTakeTheConversationTheirAgentBegan) {
  const auto store = home.path() / "data" / "kilo" / "kilo.db";
  testing::add_opencode_conversations(store, {{.id = "ses_before", .directory = folder(), .updated = 1}});
  const auto first = agent_request("kilo");
  const auto second = agent_request("kilo");
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, first));
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, second));

  ASSERT_TRUE(terminal_write_prompt_input(*registry, second.terminal_id, "hello\r").value_or(false));
  testing::add_opencode_conversations(
      store, {{.id = "ses_second", .directory = folder(), .updated = 2},
              {.id = "ses_subagent", .directory = folder(), .updated = 3, .parent = "ses_second"}});
  wait_for_terminal_discovery(*registry, second.terminal_id);
  EXPECT_EQ(snapshot_terminal_session(*registry, second.terminal_id)->agent_session_id, "ses_second");
  EXPECT_FALSE(snapshot_terminal_session(*registry, first.terminal_id)->agent_session_id);
  const auto row = load_terminal_transcript(*state->database, workspace, second.terminal_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->agent, "kilo");
  EXPECT_EQ(row->agent_session_id, "ses_second");

  ASSERT_TRUE(terminal_write_prompt_input(*registry, first.terminal_id, "hello\r").value_or(false));
  testing::add_opencode_conversations(store, {{.id = "ses_first", .directory = folder(), .updated = 4}});
  wait_for_terminal_discovery(*registry, first.terminal_id);
  EXPECT_EQ(snapshot_terminal_session(*registry, first.terminal_id)->agent_session_id, "ses_first");
}

// The discovery waits for the first message however long it takes, and a
// stop of the terminal does not wait for the agent: it ends the discovery.
TEST_F(TerminalStart, ADiscoveryWaitsForTheFirstMessageUntilItsTerminalStops) {
  const auto store = home.path() / "data" / "opencode" / "opencode.db";
  const auto request = agent_request("opencode");
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
  const auto discovery = registry->discoveries.find(request.terminal_id);
  ASSERT_NE(discovery, nullptr);
  // Written before anyone typed: another program's, not this terminal's.
  testing::add_opencode_conversations(store, {{.id = "ses_not_ours", .directory = folder(), .updated = 1}});
  EXPECT_FALSE(discovery->is_done());
  ASSERT_TRUE(stop_terminal_session(*registry, request.terminal_id));
  EXPECT_TRUE(discovery->is_done());
  EXPECT_FALSE(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id);
}

// The user's other agents write to the same database on every part of their
// turns, in any folder: a terminal that nobody wrote to yet has begun no
// conversation, and does not read the store for them. Once written to, it
// finds its agent's conversation at the agent's next write.
TEST_F(TerminalStart, AnUnusedTerminalLeavesTheStoreAloneWhileOtherAgentsWriteToIt) {
  const auto database = home.path() / "data" / "opencode" / "opencode.db";
  RunningAgent agents(database, data.path() / "added");
  agents.add("ses_before", folder());
  const auto request = agent_request("opencode");
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
  StoreLooks looks(database);

  for (int write = 0; write < 20; ++write) agents.add("ses_other_" + std::to_string(write), "/elsewhere");
  EXPECT_EQ(looks.count(), 0);

  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  agents.add("ses_ours", folder());
  wait_for_terminal_discovery(*registry, request.terminal_id);
  EXPECT_EQ(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id, "ses_ours");
}

// SQLite opens a database's log for writing even to read it, and resets its
// shared index when no other program has the database open: a look must not
// count as a write, or each look wakes the next one until a conversation is
// found, for up to ten minutes. A terminal written to looks at the store for
// the writes of the agents alone, whether one keeps the store open or each
// opens it for its write.
TEST_F(TerminalStart, AWrittenTerminalLooksAtTheStoreOnlyForTheWritesOfTheAgents) {
  const auto database = home.path() / "data" / "opencode" / "opencode.db";
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "an agent holds the store" : "each write opens the store");
    const std::string run = held ? "held" : "opened";
    std::optional<RunningAgent> running;
    if (held) running.emplace(database, data.path() / ("added-" + run));
    auto request = agent_request("opencode");
    request.terminal_id = support::new_uuid_text();
    ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
    // Written to, but the agent begins no conversation: a command of its own.
    ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "/help\r").value_or(false));
    StoreLooks looks(database);

    constexpr int writes = 5;
    int agents_opens = 0;
    for (int write = 0; write < writes; ++write) {
      const int before = looks.count() - agents_opens;
      const std::string id = "ses_other_" + run + std::to_string(write);
      if (running) {
        running->add(id, "/elsewhere");
      } else {
        RunningAgent(database, data.path() / ("added-" + run + std::to_string(write))).add(id, "/elsewhere");
        ++agents_opens;
      }
      ASSERT_TRUE(testing::eventually([&] { return looks.count() - agents_opens > before; }));
    }
    ASSERT_TRUE(stop_terminal_session(*registry, request.terminal_id));
    // One at the start and one at the stop; a write's events may come in
    // several wakes, and one that opens the store makes and removes its log.
    EXPECT_LE(looks.count() - agents_opens, 1 + 6 * writes + 1);
  }
}

// A Cline stand-in in `programs` that writes its history with
// `writes_history` (shell lines run in the terminal's folder at the first
// message), then makes the folder of the conversation "1797560954309_kipmy".
std::filesystem::path write_cline_stand_in(const std::filesystem::path& programs, const std::string& writes_history) {
  const auto cline = programs / "cline";
  testing::write_script(cline, R"(data="$HOME/.cline/data"
if [ "$1" = history ]; then cat "$data/history.json" 2>/dev/null || echo '[]'; exit 0; fi
sh -c 'read line
mkdir -p "$0"
)" + writes_history + R"( > "$0/history.json"
mkdir -p "$0/sessions/1797560954309_kipmy"
read again' "$data")");
  return cline;
}

// The history as cline 3.0 prints it, with the entry its child writes at the first message.
const std::string history_of_the_writing_process =
    R"(printf "[{\"sessionId\":\"1797560954309_elsewhere\",\"source\":\"cli\",\"pid\":1,\"cwd\":\"/\"},{\"sessionId\":\"1797560954309_kipmy\",\"source\":\"cli\",\"pid\":%s,\"status\":\"running\",\"interactive\":true,\"cwd\":\"%s\"}]" $$ "$PWD")";

// A Cline terminal whose stand-in writes its history with `writes_history`
// takes the conversation "1797560954309_kipmy" of that history.
void TerminalStart::expect_cline_terminal_finds_kipmy(const std::string& writes_history) {
  TempDir programs;
  const auto cline = write_cline_stand_in(programs.path(), writes_history);
  ScopedEnvironment path("PATH", programs.path().string() + ":/usr/bin:/bin");
  auto request = agent_request("cline");
  request.program = cline.string();
  request.args.clear();
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  EXPECT_TRUE(testing::eventually([&] {
    return snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id == "1797560954309_kipmy";
  }));
  const auto row = load_terminal_transcript(*state->database, workspace, request.terminal_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->agent_session_id, "1797560954309_kipmy");
}

// Cline names its conversations in its history, by the process that runs
// them: a child of the program the terminal started. The history is read
// beside the terminal once Cline wrote a conversation.
TEST_F(TerminalStart, FindsTheClineConversationOfTheTerminalsProcessesInItsHistory) {
  expect_cline_terminal_finds_kipmy(history_of_the_writing_process);
}

// On a loaded machine the discovery's thread may begin after the agent had
// its first message and wrote its conversation: the folders it watches then
// change no more, and the history must be read all the same.
TEST_F(TerminalStart, AClineDiscoveryBegunAfterTheConversationWasWrittenStillFindsIt) {
  TempDir programs;
  const auto cline = write_cline_stand_in(programs.path(), history_of_the_writing_process);
  ScopedEnvironment path("PATH", programs.path().string() + ":/usr/bin:/bin");
  auto request = agent_request("cline");
  request.program = cline.string();
  request.args.clear();
  ASSERT_TRUE(start_terminal_session(registry, request));
  ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
  ASSERT_TRUE(testing::eventually(
      [&] { return std::filesystem::exists(home.path() / ".cline" / "data" / "sessions" / "1797560954309_kipmy"); }));

  const SessionDiscoveryJob job{.kind = "cline",
                                .working_folder = folder().string(),
                                .terminal_id = request.terminal_id,
                                .known_sessions = {},
                                .database = state->database,
                                .registry = registry,
                                .instance_id = registry->find(request.terminal_id)->instance(),
                                .handle = nullptr};
  // Asked to finish when the test ends, found or not.
  const std::jthread discovery([&job](const std::stop_token& finish) { run_session_discovery(job, finish); });
  EXPECT_TRUE(testing::eventually([&] {
    return snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id == "1797560954309_kipmy";
  }));
}

// Cline runs a conversation in the hub process that the first running Cline
// program started, often another terminal's: the history then names that
// process, and the terminal's conversation is the one begun in its folder
// since it started, not an older one of the folder nor a newer one elsewhere.
TEST_F(TerminalStart, FindsTheClineConversationRunByAnotherTerminalsHubByItsFolderAndStart) {
  expect_cline_terminal_finds_kipmy(
      R"(now=$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)
printf "[{\"sessionId\":\"1797560954309_elsewhere\",\"pid\":1,\"cwd\":\"/\",\"startedAt\":\"%s\"},{\"sessionId\":\"1797560954309_kipmy\",\"pid\":1,\"cwd\":\"%s\",\"startedAt\":\"%s\"},{\"sessionId\":\"1797560954309_older\",\"pid\":1,\"cwd\":\"%s\",\"startedAt\":\"2026-01-01T00:00:00.000Z\"}]" "$now" "$PWD" "$now" "$PWD")");
}

std::filesystem::path terminal_fixture(std::string_view name) {
  if (const char* fixtures = std::getenv("BM_FIXTURES")) {
    return std::filesystem::path(fixtures) / "agents" / "terminal" / name;
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "agents" / "terminal" / name;
}

// Listing the history takes Cline seconds: a terminal stopped while the
// listing is under way still gets the conversation of its processes once the
// listing ends (on the stopped terminal, or in its transcript row alone once
// the terminal is gone), and the stop does not wait for it.
TEST_F(TerminalStart, AClineTerminalStoppedDuringTheHistoryReadKeepsItsConversation) {
  TempDir programs;
  const auto cline = programs.path() / "cline";
  std::filesystem::create_symlink(terminal_fixture("cline_slow_history"), cline);
  const auto cline_data = home.path() / ".cline" / "data";
  std::filesystem::create_directories(cline_data);
  ASSERT_EQ(::mkfifo((cline_data / "gate").c_str(), 0600), 0);
  ScopedEnvironment path("PATH", programs.path().string() + ":/usr/bin:/bin");
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed after the stop" : "stopped copy listed");
    std::filesystem::remove(cline_data / "history-started");
    std::filesystem::remove(cline_data / "history.json");
    std::filesystem::remove_all(cline_data / "sessions");
    auto request = agent_request("cline");
    request.terminal_id = support::new_uuid_text();
    request.program = cline.string();
    request.args.clear();
    ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
    ASSERT_TRUE(terminal_write_prompt_input(*registry, request.terminal_id, "hello\r").value_or(false));
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(cline_data / "history-started"); }));

    ASSERT_TRUE(stop_terminal_session(*registry, request.terminal_id));
    EXPECT_FALSE(names_a_conversation(snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id));
    if (removed) remove_terminal_session(*registry, request.terminal_id);
    // Held open for reading and writing, the gate never blocks this test,
    // whether the listing waits at it or not.
    const int gate = ::open((cline_data / "gate").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(::write(gate, "listed\n", 7), 7);

    if (!removed) {
      EXPECT_TRUE(testing::eventually([&] {
        return snapshot_terminal_session(*registry, request.terminal_id)->agent_session_id == "1797560954309_kipmy";
      }));
    }
    EXPECT_TRUE(testing::eventually([&] {
      const auto row = load_terminal_transcript(*state->database, workspace, request.terminal_id);
      return row && row->agent_session_id == "1797560954309_kipmy";
    }));
    ::close(gate);
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
