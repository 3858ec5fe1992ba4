#include "runs/output/run_output_pump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/mcp/guarded_config_files.hpp"
#include "events/canonical_event.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/fillable_disk.hpp"
#include "git/git_test_support.hpp"
#include "run_test_support.hpp"
#include "runs/launch/agent_run_command.hpp"
#include "runs/store/run_status.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_start.hpp"

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using nlohmann::json;
namespace fs = std::filesystem;

struct BlackboxRow {
  std::string type;
  std::string summary;
  json payload;
};

// Lines printed one after the other, each ended by a line feed.
json print_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return json::array({{{"stdout", text}}});
}

// A pump on a thread of the test; a test that stops early ends the run's
// terminal so that the pump ends too.
class PumpThread {
 public:
  PumpThread(AgentRunPumpContext context, std::shared_ptr<terminals::TerminalRegistry> registry)
      : registry_(std::move(registry)),
        thread_([context = std::move(context)]() mutable { pump_agent_run_output(std::move(context)); }) {}
  PumpThread(const PumpThread&) = delete;
  PumpThread& operator=(const PumpThread&) = delete;
  ~PumpThread() {
    if (!thread_.joinable()) return;
    terminals::shutdown_all_terminals(*registry_);
    thread_.join();
  }
  void join() { thread_.join(); }

 private:
  std::shared_ptr<terminals::TerminalRegistry> registry_;
  std::thread thread_;
};

class RunOutputPumpTest : public test::RunStoreTest {
 protected:
  void SetUp() override {
    RunStoreTest::SetUp();
    state->terminals = std::make_shared<terminals::TerminalRegistry>();
    testing::install_fake_agents(bin, {"claude", "codex", "opencode", "goose", "gemini", "cline"});
  }

  void TearDown() override {
    if (state->terminals) terminals::shutdown_all_terminals(*state->terminals);
  }

  // The steps each fake program replays in this test.
  void record(const std::string& program, json steps) {
    recordings[program] = std::move(steps);
    std::ofstream(recording_file) << recordings.dump();
  }

  AgentRun new_running_run(AgentKind agent) {
    task = new_task();
    auto run = new_run(task, agent);
    execute("UPDATE agent_runs SET status = 'running' WHERE id = ?", run.id);
    return reload(run);
  }

  // The program in a terminal session named after the run, as a launch starts it.
  void start_terminal(const AgentRun& run, fs::path program, std::vector<std::string> arguments = {},
                      std::optional<agents::ConfigFileGuard> guard = std::nullopt,
                      const fs::path& folder = fs::temp_directory_path()) {
    AgentRunCommand command;
    command.program = std::move(program);
    command.arguments = std::move(arguments);
    command.environment = {{"PATH", testing::fake_agent_search_path(bin)},
                           {"FAKE_AGENT_RECORDING", recording_file.string()}};
    command.config_guard = std::move(guard);
    auto started = terminals::start_terminal_session(
        state->terminals, build_agent_run_terminal_request(run, folder, std::move(command), false));
    ASSERT_TRUE(started) << started.error().message;
  }

  AgentRunPumpContext context_for(const AgentRun& run) {
    return AgentRunPumpContext{run.id, run.task_id, std::nullopt, *state, std::nullopt};
  }

  // Runs the fake program of the run's kind to its end under the pump.
  AgentRun pump_to_end(const AgentRun& run, const std::string& program) {
    start_terminal(run, bin / program);
    pump_agent_run_output(context_for(run));
    return reload(run);
  }

  std::vector<BlackboxRow> blackbox() {
    std::vector<BlackboxRow> rows;
    auto locked = storage::lock_database(db());
    auto statement = locked->connection().prepare("SELECT type, summary, payload_json FROM events ORDER BY sequence");
    while (true) {
      auto row = statement->step();
      if (!row || !*row) break;
      rows.push_back({statement->text(0).value_or(""), statement->text(1).value_or(""),
                      json::parse(statement->text(2).value_or("{}"))});
    }
    return rows;
  }

  std::vector<std::string> blackbox_types() {
    std::vector<std::string> types;
    for (const auto& row : blackbox()) types.push_back(row.type);
    return types;
  }

  bool wait_for(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string all_output(const AgentRun& run) {
    std::string text;
    for (const auto& chunk : run.output) text += chunk.text;
    return text;
  }

  testing::TempDir scratch;
  fs::path bin = scratch.path() / "bin";
  fs::path recording_file = scratch.path() / "recording.json";
  json recordings = json::object();
  AgentTask task;
};

// "kind title" of each event, with the item id when it has one.
std::vector<std::string> event_shapes(const AgentRun& run) {
  std::vector<std::string> shapes;
  for (const auto& event : run.events) {
    std::string shape = std::string(events::canonical_event_kind_name(event.kind)) + " " + event.title.value_or("");
    if (event.item_id) shape += " @" + *event.item_id;
    if (event.status) shape += " " + *event.status;
    shapes.push_back(shape);
  }
  return shapes;
}

TEST_F(RunOutputPumpTest, AClaudeRunIsFollowedToItsEventsToolCallAndEnd) {
  record(
      "claude",
      print_lines({
          R"({"type":"system","subtype":"init","session_id":"s1"})",
          R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"msg_1"}}})",
          R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}}})",
          R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}}})",
          R"({"type":"stream_event","event":{"type":"message_stop"}})",
          R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ls"}}]}})",
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"a.txt"}]}})",
          R"({"type":"result","subtype":"success","is_error":false,"usage":{"input_tokens":3,"output_tokens":2}})",
      }));
  const auto run = pump_to_end(new_running_run(AgentKind::Claude), "claude");

  EXPECT_EQ(run.status, AgentRunStatus::Completed);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.needs_input);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.front().sequence, 1);
  const std::vector<std::string> expected{"runtime Provider session",
                                          "runtime Provider event",
                                          "assistant-delta  @msg_1:0 streaming",
                                          "assistant-delta  @msg_1:0 streaming",
                                          "runtime Provider event",
                                          "tool-started Command @toolu_1 running",
                                          "tool-result Command @toolu_1 completed",
                                          "usage-updated Usage",
                                          "turn-completed Turn completed completed"};
  EXPECT_EQ(event_shapes(run), expected);

  const auto rows = blackbox();
  ASSERT_EQ(rows.size(), 2U) << rows.size();
  EXPECT_EQ(rows[0].type, "agent.tool.completed");
  EXPECT_EQ(rows[0].summary, "Ran command");
  EXPECT_EQ(
      rows[0].payload,
      (json{{"command", "ls"}, {"runId", run.id}, {"status", "completed"}, {"taskId", task.id}, {"tool", "bash"}}));
  EXPECT_EQ(rows[1].type, "agent.run.completed");
  EXPECT_EQ(rows[1].summary, "Agent run completed");
  EXPECT_EQ(rows[1].payload["exitCode"], 0);
  EXPECT_EQ(rows[1].payload["status"], "completed");
  EXPECT_EQ(text_of("SELECT status FROM tasks WHERE id = ?", task.id), "completed");
  // The session is gone with the pump.
  EXPECT_FALSE(terminals::snapshot_terminal_session(*state->terminals, run.id));
}

TEST_F(RunOutputPumpTest, PlainTextAndEscapesBecomeAgentResponses) {
  record("gemini", json::array({{{"stdout", "\x1b[1mBold\x1b[0m\n50%\r100%\n[INFO] ready\nbye"}}}));
  const auto run = pump_to_end(new_running_run(AgentKind::Gemini), "gemini");

  std::vector<std::string> texts;
  for (const auto& event : run.events) texts.push_back(*event.title + ": " + event.text.value_or(""));
  const std::vector<std::string> expected{"Agent response: Bold", "Agent response: 50%100%",
                                          "Output unavailable: One structured activity entry could not be displayed.",
                                          "Agent response: ready", "Agent response: bye"};
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(run.events[2].payload, (json{{"code", "malformed-json"}}));
  EXPECT_NE(all_output(run).find("\x1b[1mBold\x1b[0m"), std::string::npos);
}

TEST_F(RunOutputPumpTest, CursorPositionQueriesGetOneReplyPerBurst) {
  // The program asks twice in one write, reads the first reply, then counts
  // whatever else arrives within a second.
  const std::string script =
      "stty -icanon -echo; printf 'ask\\033[6n\\033[6n\\n'; head -c 6 | od -An -c | tr -d ' \\n'; "
      "stty min 0 time 10; printf '\\nextra:%s\\n' \"$(head -c 6 | wc -c)\"";
  const auto run = new_running_run(AgentKind::Gemini);
  start_terminal(run, "/bin/sh", {"-c", script});
  pump_agent_run_output(context_for(run));
  const auto output = all_output(reload(run));
  EXPECT_NE(output.find("033[1;1R"), std::string::npos) << output;
  EXPECT_NE(output.find("extra:0"), std::string::npos) << output;
}

TEST_F(RunOutputPumpTest, AnApprovalRequestWaitsForTheUserUntilTheAgentGoesOn) {
  record("codex", json::array({
                      {{"stdout", R"({"jsonrpc":"2.0","id":7,"method":"item/commandExecution/requestApproval",)"
                                  R"("params":{"itemId":"c1","command":"rm -rf build"}})"
                                  "\n"}},
                      {{"readLine", true}},
                      {{"stdout", R"({"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":"ok"}})"
                                  "\n"}},
                  }));
  auto run = new_running_run(AgentKind::Codex);
  execute("UPDATE agent_runs SET unread = 0 WHERE id = ?", run.id);
  start_terminal(run, bin / "codex");
  PumpThread pump(context_for(run), state->terminals);

  // The flag is written first, then the event recorded.
  ASSERT_TRUE(wait_for([&] { return !blackbox().empty(); }));
  EXPECT_TRUE(reload(run).needs_input);
  EXPECT_TRUE(reload(run).unread);
  EXPECT_EQ(blackbox_types(), std::vector<std::string>{"agent.run.needs-input"});
  EXPECT_EQ(blackbox()[0].summary, "Agent needs input");
  EXPECT_EQ(blackbox()[0].payload["status"], "needs-input");

  ASSERT_TRUE(terminals::terminal_write_prompt_input(*state->terminals, run.id, "y\r"));
  pump.join();
  run = reload(run);
  EXPECT_FALSE(run.needs_input);
  EXPECT_EQ(run.status, AgentRunStatus::Completed);
  const std::vector<std::string> types{"agent.run.needs-input", "agent.run.input-resolved", "agent.run.completed"};
  EXPECT_EQ(blackbox_types(), types);
  EXPECT_EQ(blackbox()[1].summary, "Agent input resolved");
  EXPECT_EQ(blackbox()[1].payload["status"], "running");
}

// A reply, retry or repair starts the run's terminal again under the run's
// id the moment the run has ended, while the pump of the ended terminal may
// still be finishing: that pump ends and removes only the terminal it followed.
TEST_F(RunOutputPumpTest, APumpLeavesALaterStartOfItsRunsTerminalToItsOwnPump) {
  record("claude", json::parse(R"({"cases": [
    {"when": ["again"], "steps": [{"stdout": "Second start.\n"}, {"readLine": true}]},
    {"steps": [{"stdout": "First start.\n"}, {"readLine": true}]}
  ]})"));
  auto run = new_running_run(AgentKind::Claude);
  start_terminal(run, bin / "claude");
  auto old_pump = context_for(run);
  old_pump.terminal_instance = terminals::terminal_session_instance(*state->terminals, run.id);
  ASSERT_TRUE(old_pump.terminal_instance);

  start_terminal(run, bin / "claude", {"again"});
  const auto later = terminals::terminal_session_instance(*state->terminals, run.id);
  ASSERT_TRUE(later);
  ASSERT_NE(*later, *old_pump.terminal_instance);
  pump_agent_run_output(std::move(old_pump));
  EXPECT_EQ(terminals::terminal_session_instance(*state->terminals, run.id), later);

  execute("UPDATE agent_runs SET status = 'running', finished_at = NULL WHERE id = ?", run.id);
  PumpThread pump(context_for(run), state->terminals);
  ASSERT_TRUE(wait_for([&] { return all_output(reload(run)).find("Second start.") != std::string::npos; }));
  ASSERT_TRUE(terminals::terminal_write_prompt_input(*state->terminals, run.id, "done\r"));
  pump.join();
  EXPECT_EQ(reload(run).status, AgentRunStatus::Completed);
  EXPECT_EQ(terminals::terminal_session_instance(*state->terminals, run.id), std::nullopt);
}

TEST_F(RunOutputPumpTest, ARunFailsOnAProviderErrorOrAFailingExit) {
  struct Case {
    AgentKind agent;
    std::string program;
    json steps;
    std::optional<std::int64_t> exit_code;
  };
  const std::vector<Case> cases{
      {AgentKind::Claude, "claude", print_lines({R"({"type":"result","subtype":"error","is_error":true})"}), 0},
      {AgentKind::Gemini, "gemini", json::array({{{"stdout", "working\n"}}, {{"exit", 1}}}), 1},
  };
  for (const auto& c : cases) {
    record(c.program, c.steps);
    const auto run = pump_to_end(new_running_run(c.agent), c.program);
    EXPECT_EQ(run.status, AgentRunStatus::Failed) << c.program;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.program;
    const auto rows = blackbox();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().type, "agent.run.failed") << c.program;
    EXPECT_EQ(rows.back().summary, "Agent run failed") << c.program;
    EXPECT_EQ(rows.back().payload["status"], "failed") << c.program;
  }
}

TEST_F(RunOutputPumpTest, ARunKeepsItsLast500Events) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 600; ++i) lines.push_back(json{{"type", "assistant"}, {"text", std::to_string(i)}}.dump());
  record("gemini", print_lines(lines));
  const auto run = pump_to_end(new_running_run(AgentKind::Gemini), "gemini");
  ASSERT_EQ(run.events.size(), 500U);
  EXPECT_EQ(run.events.front().sequence, 101);
  EXPECT_EQ(run.events.back().sequence, 600);
  EXPECT_EQ(*run.events.back().text, "600");
}

// The agent writes 2 MiB as fast as the terminal takes it, far more than the
// screen keeps: the pump must still see every line, so the events are
// numbered without a gap, the last ones hold the last lines printed in their
// order, and the stored output is the whole transcript.
TEST_F(RunOutputPumpTest, EveryLineOfAnAgentPrintingAtFullSpeedIsStored) {
  const std::string padding(200, 'x');
  std::string transcript =
      json{{"type", "stream_event"}, {"event", {{"type", "message_start"}, {"message", {{"id", "msg_1"}}}}}}.dump() +
      "\n";
  std::vector<std::string> texts;
  while (transcript.size() < std::size_t{2} << 20) {
    texts.push_back(fmt::format("line {} {}", texts.size() + 1, padding));
    transcript += json{{"type", "stream_event"},
                       {"event",
                        {{"type", "content_block_delta"},
                         {"index", 0},
                         {"delta", {{"type", "text_delta"}, {"text", texts.back()}}}}}}
                      .dump() +
                  "\n";
  }
  std::ofstream(scratch.path() / "transcript.jsonl", std::ios::binary) << transcript;
  record("claude", json::array({{{"stdoutFile", "transcript.jsonl"}}}));

  const auto run = pump_to_end(new_running_run(AgentKind::Claude), "claude");

  ASSERT_EQ(run.events.size(), 500U);
  EXPECT_EQ(run.events.back().sequence, static_cast<std::int64_t>(texts.size()) + 1);
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    ASSERT_EQ(run.events[i].text.value_or(""), texts[texts.size() - run.events.size() + i]) << i;
  }
  ASSERT_FALSE(run.output.empty());
  EXPECT_EQ(run.output.front().sequence, 1);
  std::string stored = all_output(run);
  std::erase(stored, '\r');  // the terminal ends its lines with CR LF
  EXPECT_TRUE(stored == transcript) << stored.size() << " of " << transcript.size() << " bytes stored";
  EXPECT_EQ(run.status, AgentRunStatus::Completed);
}

TEST_F(RunOutputPumpTest, AHibernatedOrCancelledRunKeepsItsStatus) {
  record("gemini", json::array({{{"stdout", "waiting\n"}}, {{"readLine", true}}}));
  for (const auto& [status, type] :
       {std::pair{"hibernated", "agent.run.hibernated"}, std::pair{"cancelled", "agent.run.cancelled"}}) {
    auto run = new_running_run(AgentKind::Gemini);
    start_terminal(run, bin / "gemini");
    PumpThread pump(context_for(run), state->terminals);
    ASSERT_TRUE(wait_for([&] { return !reload(run).output.empty(); }));
    execute("UPDATE agent_runs SET status = ? WHERE id = ?", std::string(status), run.id);
    // Whoever cancelled the run or put it to rest has set its task's status as well.
    const std::string task_status = text_of("SELECT status FROM tasks WHERE id = ?", task.id);
    ASSERT_TRUE(terminals::stop_terminal_session(*state->terminals, run.id));
    pump.join();
    EXPECT_EQ(agent_run_status_text(reload(run).status), status);
    EXPECT_EQ(text_of("SELECT status FROM tasks WHERE id = ?", task.id), task_status);
    EXPECT_EQ(blackbox().back().type, type);
    EXPECT_EQ(blackbox().back().payload["status"], status);
  }
}

TEST_F(RunOutputPumpTest, ACompletedRunReportsTheFilesItChanged) {
  testing::GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto prepare = [&](const AgentRun& run) {
    execute("UPDATE agent_runs SET branch_name = 'brindlemoor/run', worktree_path = ?, base_commit = ? WHERE id = ?",
            repo.string(), sandbox.setup(repo, "git rev-parse HEAD"), run.id);
  };

  // The MCP file written for a cline run goes back when its program ends,
  // before the review looks at the worktree.
  record("cline", print_lines({R"({"type":"say","say":"completion_result","text":"done"})"}));
  const auto cline = new_running_run(AgentKind::Cline);
  prepare(cline);
  const auto mcp_file = agents::resolve_config_file_path(repo, ".cline/mcp.json");
  ASSERT_TRUE(mcp_file);
  auto guard = agents::write_guarded_config_file(*mcp_file, R"({"mcpServers":{}})", true);
  ASSERT_TRUE(guard);
  start_terminal(reload(cline), bin / "cline", {}, std::move(*guard), repo);
  pump_agent_run_output(context_for(cline));
  EXPECT_EQ(reload(cline).status, AgentRunStatus::Completed);
  EXPECT_FALSE(fs::exists(repo / ".cline"));
  EXPECT_EQ(blackbox_types().back(), "agent.run.completed");

  const auto writer = new_running_run(AgentKind::Gemini);
  prepare(writer);
  start_terminal(reload(writer), "/bin/sh", {"-c", "printf 'one\\ntwo\\n' > new.txt"}, std::nullopt, repo);
  pump_agent_run_output(context_for(writer));
  const auto rows = blackbox();
  ASSERT_EQ(rows.back().type, "filesystem.changed");
  EXPECT_EQ(rows.back().summary, "Agent produced file changes");
  EXPECT_EQ(rows.back().payload["fileCount"], 1);
  EXPECT_EQ(rows.back().payload["totalAdditions"], 2);
  EXPECT_EQ(rows.back().payload["files"],
            json::parse(R"([{"additions":2,"binary":false,"deletions":0,"path":"new.txt","status":"added"}])"));
}

TEST_F(RunOutputPumpTest, ARunWhoseTaskCannotBeLoadedRecordsNothingInTheBlackBox) {
  record(
      "claude",
      print_lines(
          {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})",
           R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})"}));
  auto run = new_running_run(AgentKind::Claude);
  start_terminal(run, bin / "claude");
  auto context = context_for(run);
  context.task_id = "no-such-task";
  pump_agent_run_output(std::move(context));
  run = reload(run);
  EXPECT_EQ(run.status, AgentRunStatus::Completed);
  EXPECT_EQ(run.events.size(), 2U);
  EXPECT_FALSE(run.output.empty());
  EXPECT_TRUE(blackbox().empty());
}

TEST_F(RunOutputPumpTest, ASecretInACommandLineIsMaskedInTheBlackBox) {
  record(
      "claude",
      print_lines(
          {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"curl -H 'Authorization: Bearer abc123' https://x?token=s3cr3t"}}]}})",
           R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true}]}})"}));
  pump_to_end(new_running_run(AgentKind::Claude), "claude");
  const auto rows = blackbox();
  ASSERT_EQ(rows.front().type, "agent.tool.failed");
  EXPECT_EQ(rows.front().payload["command"], "curl -H 'Authorization: Bearer [redacted]' https://x?token=[redacted]");
}

// Six forms of secrets, each holding "Zq9", printed as plain lines, inside
// an assistant text and inside a tool call's input.
TEST_F(RunOutputPumpTest, SecretsAgentsPrintAreStoredMaskedEverywhere) {
  const std::string secrets =
      "key sk-ant-api03-Zq9one ok\nexport OPENAI_API_KEY=sk-proj-Zq9two ok\n"
      "Authorization: Bearer eyJZq9three ok\n-----BEGIN RSA PRIVATE KEY-----\nMIIEZq9four\nAAAAZq9four\n"
      "-----END RSA PRIVATE KEY-----\ntoken ghp_Zq9five ok\nAWS_SECRET_ACCESS_KEY=Zq9six/abc ok";
  const json text_block = {{"type", "text"}, {"text", secrets}};
  const json tool_use = {{"type", "tool_use"},
                         {"id", "t1"},
                         {"name", "Bash"},
                         {"input",
                          {{"command", "curl -H 'Authorization: Bearer eyJZq9three' -d api_key=Zq9seven https://x"},
                           {"description", secrets}}}};
  std::vector<std::string> lines;
  std::string plain = secrets;
  for (std::size_t at = 0, end = 0; at <= plain.size(); at = end + 1) {
    end = std::min(plain.find('\n', at), plain.size());
    lines.push_back(plain.substr(at, end - at));
  }
  lines.push_back(json{{"type", "assistant"}, {"message", {{"content", json::array({text_block})}}}}.dump());
  lines.push_back(json{{"type", "assistant"}, {"message", {{"content", json::array({tool_use})}}}}.dump());
  lines.push_back(
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"done"}]}})");
  record("claude", print_lines(lines));
  const auto run = pump_to_end(new_running_run(AgentKind::Claude), "claude");

  std::string stored = all_output(run);
  for (const auto& event : run.events) {
    stored += event.title.value_or("") + event.text.value_or("") + event.payload.dump();
  }
  for (const auto& row : blackbox()) stored += row.summary + row.payload.dump();
  stored += text_of("SELECT group_concat(text, '') FROM run_output WHERE run_id = ?", run.id);
  EXPECT_FALSE(run.events.empty());
  EXPECT_EQ(stored.find("Zq9"), std::string::npos) << stored;
  for (const std::string_view kept : {"key sk-[redacted] ok", "OPENAI_API_KEY=[redacted] ok", "Bearer [redacted] ok",
                                      "-----BEGIN RSA PRIVATE KEY-----[redacted]-----END RSA PRIVATE KEY-----",
                                      "token ghp_[redacted] ok", "AWS_SECRET_ACCESS_KEY=[redacted] ok"}) {
    EXPECT_NE(all_output(run).find(kept), std::string::npos) << kept;
  }
}

TEST_F(RunOutputPumpTest, AToolResultLineSplitAcrossCyclesIsReadWhole) {
  const std::string result =
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a.txt"}]}})";
  const auto half = result.size() / 2;
  // The pause puts the two halves into different waits of the pump.
  record("claude", json::array({{{"stdout", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1",)"
                                            R"("name":"Read","input":{"file_path":"a.txt"}}]}})"
                                            "\n" +
                                                result.substr(0, half)}},
                                {{"sleepMs", 1500}},
                                {{"stdout", result.substr(half) + "\n"}}}));
  const auto run = pump_to_end(new_running_run(AgentKind::Claude), "claude");
  const auto rows = blackbox();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].type, "agent.tool.completed");
  EXPECT_EQ(rows[0].summary, "Read file");
  EXPECT_EQ(rows[0].payload["filePath"], "a.txt");
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

TEST_F(RunOutputPumpTest, AStartedPumpRunsOnItsOwnThreadAndShutdownWaitsForIt) {
  record("gemini", json::array({{{"stdout", "waiting\n"}}, {{"readLine", true}}}));
  const auto run = new_running_run(AgentKind::Gemini);
  const auto design_context = scratch.path() / ".brindlemoor-design-context.jpg";
  std::ofstream(design_context) << "jpeg";
  start_terminal(run, bin / "gemini");
  auto context = context_for(run);
  context.temporary_file = design_context;
  start_agent_run_output_pump(std::move(context));

  ASSERT_TRUE(wait_for([&] { return !reload(run).output.empty(); }));
  EXPECT_EQ(std::ranges::count(thread_names(), "bm-agent-run"), 1);
  EXPECT_FALSE(wait_for_agent_run_pumps(std::chrono::milliseconds(0)));
  terminals::shutdown_all_terminals(*state->terminals);
  EXPECT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(design_context));
  // Its program ended without an exit code of its own.
  EXPECT_EQ(reload(run).status, AgentRunStatus::Failed);
}

// Unlike the count above, which drops as a pump leaves its body, the stop
// returns only once the pump's thread is gone.
TEST_F(RunOutputPumpTest, StoppingThePumpsJoinsEachOneAfterItFinishesItsRun) {
  record("gemini", json::array({{{"stdout", "waiting\n"}}, {{"readLine", true}}}));
  const auto run = new_running_run(AgentKind::Gemini);
  start_terminal(run, bin / "gemini");
  start_agent_run_output_pump(context_for(run));
  ASSERT_TRUE(wait_for([&] { return !reload(run).output.empty(); }));
  terminals::shutdown_all_terminals(*state->terminals);
  stop_agent_run_pumps(*state);
  EXPECT_EQ(std::ranges::count(thread_names(), "bm-agent-run"), 0);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Failed);
}

// The database of these tests lies on a disk that each test fills and frees.
struct DatabaseOnFillableDisk {
  testing::DatabasesOnFillableDisk databases;
};

class RunOnFullDiskTest : public DatabaseOnFillableDisk, public RunOutputPumpTest {
 protected:
  void TearDown() override {
    testing::free_disk();
    RunOutputPumpTest::TearDown();
  }

  // An agent that says it works, waits for a line and then ends well. It has
  // spoken before this returns, so that what the pump writes first is that.
  AgentRun start_waiting_claude() {
    record("claude", json::array({{{"stdout", "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s1\"}\n"}},
                                  {{"readLine", true}},
                                  {{"stdout", R"({"type":"result","subtype":"success","is_error":false})"
                                              "\n"}}}));
    const auto run = new_running_run(AgentKind::Claude);
    start_terminal(run, bin / "claude");
    EXPECT_TRUE(wait_on_terminal(run, [](const terminals::TerminalOutputSlice& slice) {
      return slice.data.find("\"init\"") != std::string::npos;
    }));
    return run;
  }

  // Waits on the terminal's own changes until `done` holds for the whole
  // output it keeps; a broken program gives up after a minute.
  template <class Done>
  bool wait_on_terminal(const AgentRun& run, Done done) {
    std::optional<std::uint64_t> offset;
    for (int waits = 0; waits < 60; ++waits) {
      const auto slice = terminals::terminal_wait_for_exit_or_output(*state->terminals, run.id, offset, 1000);
      if (done(terminals::terminal_wait_for_exit_or_output(*state->terminals, run.id, std::nullopt, 0))) return true;
      offset = slice.offset;
    }
    return false;
  }

  bool wait_for_program_end(const AgentRun& run) {
    return wait_on_terminal(
        run, [](const terminals::TerminalOutputSlice& slice) { return !terminals::is_live_status(slice.status); });
  }
};

TEST_F(RunOnFullDiskTest, ARunThatEndsOnAFullDiskIsStoredWholeOnceTheDiskHasRoom) {
  const auto run = start_waiting_claude();
  testing::fill_disk();
  const auto refused = testing::refused_disk_writes();
  PumpThread pump(context_for(run), state->terminals);
  ASSERT_TRUE(testing::wait_for_refused_disk_write(refused));
  ASSERT_TRUE(terminals::terminal_write_prompt_input(*state->terminals, run.id, "go\r"));
  ASSERT_TRUE(wait_for_program_end(run));
  // The disk still refuses every write: the run reads as it was.
  EXPECT_EQ(reload(run).status, AgentRunStatus::Running);
  EXPECT_EQ(reload(run).exit_code, std::nullopt);

  testing::free_disk();
  pump.join();
  const auto ended = reload(run);
  EXPECT_EQ(ended.status, AgentRunStatus::Completed);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_NE(all_output(ended).find("\"subtype\":\"init\""), std::string::npos);
  EXPECT_NE(all_output(ended).find("\"subtype\":\"success\""), std::string::npos);
  ASSERT_FALSE(ended.events.empty());
  EXPECT_EQ(ended.events.back().kind, events::CanonicalEventKind::TurnCompleted);
  EXPECT_EQ(text_of("SELECT status FROM tasks WHERE id = ?", task.id), "completed");
  EXPECT_EQ(blackbox_types().back(), "agent.run.completed");
}

// At the exit a disk that stays full cannot hold the pumps: they give up
// what waits, say in the log what was lost, and the next start ends the run.
TEST_F(RunOnFullDiskTest, TheStopEndsThePumpsWaitForAFullDiskAndTheLogNamesWhatWasLost) {
  const auto run = start_waiting_claude();
  testing::fill_disk();
  const auto refused = testing::refused_disk_writes();
  start_agent_run_output_pump(context_for(run));
  ASSERT_TRUE(testing::wait_for_refused_disk_write(refused));
  ::testing::internal::CaptureStderr();
  terminals::shutdown_all_terminals(*state->terminals);
  stop_agent_run_pumps(*state);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("The database never took the output of agent run " + run.id), std::string::npos) << log;
  EXPECT_NE(log.find("The database never took the end of agent run " + run.id), std::string::npos) << log;
  testing::free_disk();
  EXPECT_EQ(reload(run).status, AgentRunStatus::Running);
}

TEST_F(RunOutputPumpTest, EveryFakeAgentTranscriptFlowsThrough) {
  recording_file = testing::fake_agent_script().parent_path() / "runs" / "recording.json";
  struct Case {
    AgentKind agent;
    const char* program;
    // The Codex and OpenCode transcripts end with a provider error.
    AgentRunStatus status;
  };
  for (const auto& c : {Case{AgentKind::Claude, "claude", AgentRunStatus::Completed},
                        Case{AgentKind::Codex, "codex", AgentRunStatus::Failed},
                        Case{AgentKind::Opencode, "opencode", AgentRunStatus::Failed},
                        Case{AgentKind::Goose, "goose", AgentRunStatus::Completed},
                        Case{AgentKind::Gemini, "gemini", AgentRunStatus::Completed}}) {
    const auto run = pump_to_end(new_running_run(c.agent), c.program);
    EXPECT_EQ(run.status, c.status) << c.program;
    EXPECT_GE(run.events.size(), 5U) << c.program;
    for (const auto& event : run.events) EXPECT_NE(event.title, "Output unavailable") << c.program;
  }
  // The tool calls of the Claude, Codex and OpenCode transcripts.
  std::vector<std::string> tools;
  for (const auto& row : blackbox()) {
    if (row.type.starts_with("agent.tool."))
      tools.push_back(row.summary + " " + row.payload["tool"].get<std::string>());
  }
  EXPECT_GE(tools.size(), 5U);
}

// Each recorded transcript printed whole by its program, and a transcript
// that mixes the tool formats of three programs in one run: the tool calls
// that reach the black box, in order, as "type summary tool command path".
TEST_F(RunOutputPumpTest, TheToolCallsOfEachRecordedTranscript) {
  const auto agents_folder = testing::fake_agent_script().parent_path();
  const auto transcript = [&](const char* file) {
    return json::array({{{"stdoutFile", (agents_folder / file).string()}}});
  };
  const std::vector<std::string> mixed{
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"a","name":"Grep","input":{"path":"src"}},)"
      R"({"type":"text","text":"and"},{"type":"tool_use","id":"b","name":"Bash","input":{"command":["git","log"]}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"b","is_error":true},)"
      R"({"type":"tool_result","tool_use_id":"a"},{"type":"tool_result","tool_use_id":"a"}]}})",
      R"({"type":"tool_use","part":{"id":"p","tool":"Web-Fetch","state":{"status":"error","input":{"filePath":"x"}}}})",
      R"({"type":"item.completed","item":{"id":"i","type":"mcp_tool_call","tool":"browser_open","exit_code":3}})",
      R"({"type":"item.completed","item":{"id":"i","type":"command_execution"}})",
      R"(not json {"type":"user"})",
  };
  struct Case {
    AgentKind agent;
    const char* program;
    const char* name;
    json steps;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {AgentKind::Claude,
       "claude",
       "claude/stream.jsonl",
       transcript("claude/stream.jsonl"),
       {"agent.tool.completed Ran command bash ls -", "agent.tool.completed Edited file edit - /work/repo/README.md"}},
      {AgentKind::Codex,
       "codex",
       "codex/exec.jsonl",
       transcript("codex/exec.jsonl"),
       {"agent.tool.completed Ran command command bash -lc ls -", "agent.tool.completed Edited file edit - -"}},
      {AgentKind::Codex, "codex", "codex/app_server.jsonl", transcript("codex/app_server.jsonl"), {}},
      {AgentKind::Opencode,
       "opencode",
       "opencode/run.jsonl",
       transcript("opencode/run.jsonl"),
       {"agent.tool.completed Ran command bash ls -", "agent.tool.completed Wrote file write - /work/repo/notes.txt"}},
      {AgentKind::Goose, "goose", "goose/stream.jsonl", transcript("goose/stream.jsonl"), {}},
      {AgentKind::Gemini, "gemini", "generic/dialects.jsonl", transcript("generic/dialects.jsonl"), {}},
      {AgentKind::Gemini,
       "gemini",
       "mixed",
       print_lines(mixed),
       {"agent.tool.failed Ran command bash git log -", "agent.tool.completed Searched files grep - src",
        "agent.tool.failed Used tool web_fetch - x", "agent.tool.failed Used browser mcp.browser_open - -"}},
  };
  for (const auto& c : cases) {
    execute("DELETE FROM events");
    record(c.program, c.steps);
    pump_to_end(new_running_run(c.agent), c.program);
    std::vector<std::string> tools;
    for (const auto& row : blackbox()) {
      if (!row.type.starts_with("agent.tool.")) continue;
      std::string shape = row.type + " " + row.summary + " " + row.payload.value("tool", "-");
      shape += " " + row.payload.value("command", "-") + " " + row.payload.value("filePath", "-");
      tools.push_back(shape);
    }
    EXPECT_EQ(tools, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace brindlemoor::runs
