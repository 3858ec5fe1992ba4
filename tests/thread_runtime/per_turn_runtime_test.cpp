#include <gtest/gtest.h>

#include <future>

#include "thread_runtime/per_turn/turn_process.hpp"
#include "thread_runtime/runtime_test_support.hpp"

namespace brindlemoor::thread_runtime::test {
namespace {

using agents::AgentKind;
using events::CanonicalEventKind;
using threads::ThreadStatus;

constexpr std::uint8_t plan_action = 1;
constexpr std::uint8_t review_action = 4;

json stdout_line(const json& value) { return {{"stdout", value.dump() + "\n"}}; }
json claude_init(const std::string& session) {
  return stdout_line({{"type", "system"}, {"subtype", "init"}, {"session_id", session}});
}
json claude_result(const std::string& session) {
  return stdout_line(
      {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"session_id", session}, {"result", "ok"}});
}
json step(const std::string& kind, json value) {
  json made = json::object();
  made[kind] = std::move(value);
  return made;
}
const json exit_with_failure = step("exit", 1);

// Recordings by program name.
json recordings(const std::string& program, std::vector<json> steps) {
  json all = json::object();
  all[program] = std::move(steps);
  return all;
}

class PerTurnThreadTest : public ThreadRuntimeTest {
 protected:
  // The turns that have ended, by their end events.
  std::size_t ended_turns(const std::string& id) {
    return events_of(id, CanonicalEventKind::TurnCompleted).size() +
           events_of(id, CanonicalEventKind::TurnFailed).size();
  }

  // Sends one message and waits for its turn to end (or the thread to fail).
  void run_turn(ThreadRuntimeSender& sender, const threads::WorkspaceThread& thread, std::string text = "Fix it",
                std::optional<std::uint8_t> action = std::nullopt) {
    const std::size_t before = ended_turns(thread.id);
    ASSERT_TRUE(sender.send(runtime_command::SendMessage{std::move(text), thread.effort, thread.model, action}));
    ASSERT_TRUE(eventually([&] {
      return ended_turns(thread.id) > before && !has_status(thread.id, ThreadStatus::running);
    })) << describe(thread.id);
  }
  std::string describe(const std::string& id) {
    std::string text = "status " + std::string(threads::thread_status_text(load(id).status)) + "; events:";
    for (const auto& event : events(id)) {
      text += " " + std::string(threads::thread_event_kind_text(event.kind)) + "(" + event.text.value_or("") + ")";
    }
    text += "; starts " + std::to_string(starts().size());
    return text;
  }
  void run_turn(const threads::WorkspaceThread& thread, std::string text = "Fix it",
                std::optional<std::uint8_t> action = std::nullopt) {
    auto sender = ensure(thread);
    run_turn(sender, thread, std::move(text), action);
  }

  std::vector<std::string> argv(std::size_t start) const {
    const auto started = starts();
    return start < started.size() ? started[start]["argv"].get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  // The thread's error once it has failed.
  std::optional<std::string> failure_of(const threads::WorkspaceThread& thread, std::string text = "Fix it",
                                        std::optional<std::uint8_t> action = std::nullopt) {
    auto sender = ensure(thread);
    sender.send(runtime_command::SendMessage{std::move(text), thread.effort, thread.model, action});
    // The failure is stored first, then recorded as the "Thread failed" event.
    EXPECT_TRUE(eventually([&] {
      for (const auto& event : events_of(thread.id, CanonicalEventKind::TurnFailed)) {
        if (event.title == "Thread failed") return true;
      }
      return false;
    }));
    return load(thread.id).error;
  }

  void add_thread_skill(const std::string& thread_id, const std::string& slug, const std::string& markdown) {
    const std::string id = support::new_uuid_text();
    workspaces::test::run_sql(
        database(),
        "INSERT INTO skills (id, slug, name, current_version_id, enabled, created_at, updated_at) VALUES ('" + id +
            "', '" + slug + "', '" + slug + "', 'v-" + id + "', 1, 't', 't');" +
            "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) VALUES "
            "('v-" +
            id + "', '" + id + "', 1, 'd', '" + markdown + "', 't');" +
            "INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, enabled, "
            "created_at) VALUES ('b-" +
            id + "', 'skill', '" + id + "', 'thread', '" + thread_id + "', 1, 't');");
  }

  static std::function<void(threads::WorkspaceThread&)> agent(
      AgentKind kind, std::function<void(threads::WorkspaceThread&)> more = {}) {
    return [kind, more](threads::WorkspaceThread& t) {
      t.provider = kind;
      if (more) more(t);
    };
  }

  // The process id of the grandchild the fake agent left sleeping.
  std::optional<int> started_sleeper() {
    std::optional<int> sleeper;
    eventually([&] {
      for (const auto& line : log()) {
        if (line.contains("sleeper")) sleeper = line["sleeper"].get<int>();
      }
      return sleeper.has_value();
    });
    return sleeper;
  }

  testing::ScopedEnvironment inherited_config_{"OPENCODE_CONFIG_CONTENT", std::nullopt};
};

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

TEST_F(PerTurnThreadTest, ClaudeStartsItsSessionWithTheThreadIdAndResumesTheReportedOne) {
  record_programs(recordings("claude", {claude_init("s-1"), claude_result("s-1")}));
  const auto thread = add_thread(agent(AgentKind::Claude));
  auto sender = ensure(thread);
  run_turn(sender, thread, "--help");
  EXPECT_EQ(load(thread.id).provider_session_id, "s-1");
  EXPECT_EQ(load(thread.id).status, ThreadStatus::idle);
  const auto first = argv(0);
  const std::vector<std::string> opening{
      "-p",         "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--permission-mode",
      "acceptEdits"};
  ASSERT_GE(first.size(), opening.size());
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), first.begin()));
  const auto session = std::ranges::find(first, "--session-id");
  ASSERT_NE(session, first.end());
  EXPECT_EQ(*(session + 1), thread.id);
  EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()), (std::vector<std::string>{"--", "--help"}));

  const json env = starts()[0]["env"];
  EXPECT_EQ(env["TERM"], "xterm-256color");
  EXPECT_EQ(env["COLORTERM"], "truecolor");
  EXPECT_EQ(env["TERM_PROGRAM"], "brindlemoor");
  const fs::path worktree = fs::canonical(thread.worktree_path);
  EXPECT_EQ(env["TMPDIR"], (worktree.parent_path() / "runtime" / "tmp").string());
  EXPECT_EQ(starts()[0]["cwd"], worktree.string());

  run_turn(sender, thread, "Again");
  const auto second = argv(1);
  const auto resume = std::ranges::find(second, "--resume");
  ASSERT_NE(resume, second.end());
  EXPECT_EQ(*(resume + 1), "s-1");
  EXPECT_FALSE(contains(second, "--session-id"));

  std::vector<std::string> kinds;
  for (const auto& event : events(thread.id)) kinds.emplace_back(threads::thread_event_kind_text(event.kind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"turn-started", "turn-completed", "turn-started", "turn-completed"}));
}

TEST_F(PerTurnThreadTest, ClaudeReadOnlyTurnsPlanWithoutServersWhileOrdinaryTurnsGetThem) {
  services_.browser_broker = std::make_shared<RunningBroker>();
  record_programs(recordings("claude", {claude_result("s-1")}));
  const auto thread = add_thread(agent(
      AgentKind::Claude, [](threads::WorkspaceThread& t) { t.permission_mode = threads::ThreadPermissionMode::yolo; }));
  auto sender = ensure(thread);
  run_turn(sender, thread, "Explain", plan_action);
  const auto read_only = argv(0);
  const auto mode = std::ranges::find(read_only, "--permission-mode");
  ASSERT_NE(mode, read_only.end());
  EXPECT_EQ(*(mode + 1), "plan");
  for (const auto* absent :
       {"--dangerously-skip-permissions", "--mcp-config", "--strict-mcp-config", "--allowedTools"}) {
    EXPECT_FALSE(contains(read_only, absent)) << absent;
  }

  run_turn(sender, thread, "Build");
  const auto ordinary = argv(1);
  EXPECT_TRUE(contains(ordinary, "--dangerously-skip-permissions"));
  const auto config = std::ranges::find(ordinary, "--mcp-config");
  ASSERT_NE(config, ordinary.end());
  EXPECT_TRUE(json::parse(*(config + 1))["mcpServers"].contains("brindlemoor_browser"));
  const auto tools = std::ranges::find(ordinary, "--allowedTools");
  ASSERT_NE(tools, ordinary.end());
  EXPECT_TRUE((tools + 1)->starts_with("mcp__brindlemoor_browser__"));
  // The servers come before the end of options; the message is last.
  EXPECT_EQ(std::vector<std::string>(ordinary.end() - 2, ordinary.end()), (std::vector<std::string>{"--", "Build"}));
  EXPECT_EQ(starts()[1]["env"]["BRINDLEMOOR_BROWSER_SESSION"], thread.id);
}

TEST_F(PerTurnThreadTest, StartChecksFailTheThreadBeforeAnythingRuns) {
  struct Case {
    std::string name;
    AgentKind kind;
    std::function<void(threads::WorkspaceThread&)> change;
    std::string message;
    std::optional<std::uint8_t> action;
    std::string error;
  };
  const std::vector<Case> cases{
      {"claude prompt over its limit",
       AgentKind::Claude,
       {},
       std::string(524'289, 'm'),
       std::nullopt,
       "Claude Code prompt exceeded its limit."},
      {"claude model of 1,025 bytes", AgentKind::Claude,
       [](threads::WorkspaceThread& t) { t.model = std::string(1'025, 'm'); }, "Go", std::nullopt,
       "Claude Code session identifier is invalid."},
      {"claude model read as a flag", AgentKind::Claude, [](threads::WorkspaceThread& t) { t.model = "--help"; }, "Go",
       std::nullopt, "Claude Code session identifier is invalid."},
      {"opencode read-only",
       AgentKind::Opencode,
       {},
       "Go",
       review_action,
       "OpenCode does not support read-only editor turns."},
      {"opencode message over its limit",
       AgentKind::Opencode,
       {},
       std::string(131'073, 'm'),
       std::nullopt,
       "OpenCode could not start this thread turn."},
      {"grok read-only",
       AgentKind::GrokBuild,
       {},
       "Go",
       plan_action,
       "The selected agent does not support read-only editor turns."},
      {"generic session with a space", AgentKind::Droid,
       [](threads::WorkspaceThread& t) { t.provider_session_id = "a b"; }, "Go", std::nullopt,
       "The selected agent could not start this thread turn."},
      {"generic effort read as a flag", AgentKind::Droid, [](threads::WorkspaceThread& t) { t.effort = "-x"; }, "Go",
       std::nullopt, "The selected agent could not start this thread turn."},
      {"gemini", AgentKind::Gemini, {}, "Go", std::nullopt, "This agent does not support workspace threads yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto thread = add_thread(agent(c.kind, c.change));
    EXPECT_EQ(failure_of(thread, c.message, c.action), c.error);
    const auto failed = events_of(thread.id, CanonicalEventKind::TurnFailed);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back().title, "Thread failed");
  }
  EXPECT_TRUE(starts().empty());
}

TEST_F(PerTurnThreadTest, TurnsEndOnceWhetherReportedOrSynthesisedAndTheNextMessageRuns) {
  struct Case {
    std::string name;
    AgentKind kind;
    std::vector<json> steps;
    CanonicalEventKind end;
    std::string title;
    std::optional<std::string> text;
    ThreadStatus status;
  };
  const std::vector<Case> cases{
      {"exit 0 without an end",
       AgentKind::Droid,
       {},
       CanonicalEventKind::TurnCompleted,
       "Turn completed",
       std::nullopt,
       ThreadStatus::idle},
      {"exit 1",
       AgentKind::Droid,
       {exit_with_failure},
       CanonicalEventKind::TurnFailed,
       "Turn failed",
       "The agent turn exited before completing.",
       ThreadStatus::failed},
      {"claude exit 1 with its error",
       AgentKind::Claude,
       {step("stderr", "\x1b[31mnot logged in\x1b[0m\r\n"), exit_with_failure},
       CanonicalEventKind::TurnFailed,
       "Turn failed",
       "Claude Code: not logged in",
       ThreadStatus::failed},
      {"claude completion, then exit 1",
       AgentKind::Claude,
       {claude_result("s-1"), exit_with_failure},
       CanonicalEventKind::TurnCompleted,
       "Turn completed",
       std::nullopt,
       ThreadStatus::idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program(agents::agent_adapter_manifest_entry(c.kind).program_name);
    record_programs(recordings(program, c.steps));
    const auto thread = add_thread(agent(c.kind));
    auto sender = ensure(thread);
    run_turn(sender, thread);
    const auto ends = events_of(thread.id, c.end);
    ASSERT_EQ(ended_turns(thread.id), 1U);
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_EQ(ends[0].title, c.title);
    EXPECT_EQ(ends[0].text, c.text);
    EXPECT_EQ(load(thread.id).status, c.status);
    const auto started = events_of(thread.id, CanonicalEventKind::TurnStarted);
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(ends[0].turn_id, started[0].turn_id);

    record_programs(recordings(program, {}));
    run_turn(sender, thread, "Next");
    EXPECT_EQ(events_of(thread.id, CanonicalEventKind::TurnStarted).size(), 2U);
  }
}

// Six forms of secrets, each holding "Zq9", in assistant texts and a tool
// call's input, from Claude Code and from a generic agent.
TEST_F(PerTurnThreadTest, SecretsInAgentOutputAreStoredMasked) {
  const std::string secrets =
      "key sk-ant-api03-Zq9one ok\nexport OPENAI_API_KEY=sk-proj-Zq9two ok\n"
      "Authorization: Bearer eyJZq9three ok\n-----BEGIN RSA PRIVATE KEY-----\nMIIEZq9four\n"
      "-----END RSA PRIVATE KEY-----\ntoken ghp_Zq9five ok\nAWS_SECRET_ACCESS_KEY=Zq9six/abc ok "
      "{\"api_key\": \"Zq9seven\"}";
  const json tool_use = {
      {"type", "tool_use"},
      {"id", "t1"},
      {"name", "Bash"},
      {"input",
       {{"command", "curl -H 'Authorization: Bearer eyJZq9three' -d api_key=Zq9eight"}, {"description", secrets}}}};
  const json assistant_text = {{"type", "text"}, {"text", secrets}};
  const std::vector<std::pair<AgentKind, std::vector<json>>> cases{
      {AgentKind::Claude,
       {claude_init("s-1"),
        stdout_line({{"type", "assistant"}, {"message", {{"content", json::array({assistant_text, tool_use})}}}}),
        claude_result("s-1")}},
      {AgentKind::Droid,
       {stdout_line({{"type", "assistant"}, {"message", {{"content", json::array({assistant_text})}}}}),
        stdout_line({{"type", "tool_call"}, {"toolName", "Bash"}, {"parameters", tool_use["input"]}})}},
  };
  for (const auto& [kind, steps] : cases) {
    const std::string program(agents::agent_adapter_manifest_entry(kind).program_name);
    SCOPED_TRACE(program);
    record_programs(recordings(program, steps));
    const auto thread = add_thread(agent(kind));
    run_turn(thread);
    std::string stored;
    bool masked_seen = false;
    for (const auto& event : events(thread.id)) {
      const std::string text = event.title.value_or("") + event.text.value_or("") + event.payload.dump();
      masked_seen = masked_seen || text.find("OPENAI_API_KEY=[redacted] ok") != std::string::npos;
      stored += text;
    }
    EXPECT_TRUE(masked_seen) << stored;
    EXPECT_EQ(stored.find("Zq9"), std::string::npos) << stored;
  }
}

// An agent that leaves far more output in its pipe as it exits than is read
// in a moment (its pipe enlarged, as a slow reader on a busy machine makes
// any pipe): the turn still ends with the failure the agent reported last,
// not as completed by its exit status.
TEST_F(PerTurnThreadTest, EverythingWrittenBeforeTheExitIsTakenHoweverLongItTakes) {
  const std::string script =
      "fcntl(STDOUT, 1031, 1 << 20);"  // F_SETPIPE_SZ: nothing waits for the reader
      "for my $i (1..6500) { print qq({\"type\":\"system\",\"subtype\":\"status\",\"n\":$i,"
      "\"note\":\"token ghp_$i key sk-ant-api03-$i Bearer eyJ$i\"}\n); }"
      "print qq({\"type\":\"result\",\"subtype\":\"error_during_execution\",\"is_error\":true,"
      "\"session_id\":\"s-1\",\"result\":\"Quota exhausted\"}\n);";
  record_programs(recordings("claude", {claude_init("s-1"), step("run", {"perl", "-e", script})}));
  const auto thread = add_thread(agent(AgentKind::Claude));
  run_turn(thread);

  EXPECT_TRUE(events_of(thread.id, CanonicalEventKind::TurnCompleted).empty()) << describe(thread.id).substr(0, 2'000);
  const auto failed = events_of(thread.id, CanonicalEventKind::TurnFailed);
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].text, "Quota exhausted");
}

// What the agent starts and leaves behind may keep both of its pipes open:
// the turn still ends at the agent's own exit, and the leftover with it.
TEST_F(PerTurnThreadTest, TheAgentsExitEndsTheTurnWhileWhatItLeftRunningHoldsItsPipes) {
  record_programs(recordings("droid", {step("run", {"perl", "-e", "fork() or sleep 600"})}));
  const auto thread = add_thread(agent(AgentKind::Droid));
  run_turn(thread);

  const auto completed = events_of(thread.id, CanonicalEventKind::TurnCompleted);
  ASSERT_EQ(completed.size(), 1U) << describe(thread.id);
  EXPECT_EQ(completed[0].title, "Turn completed");
}

TEST_F(PerTurnThreadTest, OnlyUsableReportedSessionsAreStored) {
  record_programs(recordings("claude", {claude_init(std::string(512, 's')), claude_result(std::string(512, 's'))}));
  const auto longest = add_thread(agent(AgentKind::Claude));
  run_turn(longest);
  EXPECT_EQ(load(longest.id).provider_session_id, std::string(512, 's'));

  record_programs(recordings("claude", {claude_init("s-1"), claude_init(std::string(513, 's')), claude_init("s\t2")}));
  const auto kept = add_thread(agent(AgentKind::Claude));
  run_turn(kept);
  EXPECT_EQ(load(kept.id).provider_session_id, "s-1");
}

TEST_F(PerTurnThreadTest, OpenCodeQualifiesItsModelAndSetsItsConfigurationOnlyWhenItHasOne) {
  const auto thread = add_thread(agent(AgentKind::Opencode, [](threads::WorkspaceThread& t) {
    t.provider_id = "prov";
    t.model = "m1";
  }));
  auto sender = ensure(thread);
  run_turn(sender, thread);
  const auto first = argv(0);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
            (std::vector<std::string>{"run", "--format", "json", "--thinking"}));
  const auto model = std::ranges::find(first, "--model");
  ASSERT_NE(model, first.end());
  EXPECT_EQ(*(model + 1), "prov/m1");
  EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()), (std::vector<std::string>{"--", "Fix it"}));
  const json env = starts()[0]["env"];
  EXPECT_EQ(env["OPENCODE_DISABLE_AUTOUPDATE"], "1");
  EXPECT_FALSE(env.contains("OPENCODE_CONFIG_CONTENT"));

  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Again", std::nullopt, "a/b", std::nullopt}));
  ASSERT_TRUE(eventually([&] { return starts().size() == 2 && ended_turns(thread.id) == 2; }));
  const auto second = argv(1);
  EXPECT_EQ(*(std::ranges::find(second, "--model") + 1), "a/b");
}

TEST_F(PerTurnThreadTest, OpenCodeSkillsAreWrittenAfreshAndListedOnce) {
  const auto thread = add_thread(agent(AgentKind::Opencode));
  add_thread_skill(thread.id, "review-code", "Review the code.");
  const fs::path folder = fs::canonical(data_) / "thread-capabilities" / thread.id / "opencode-skills";
  fs::create_directories(folder / "stale");
  // An inherited configuration that already lists the folder keeps it once.
  ::setenv("OPENCODE_CONFIG_CONTENT", json{{"skills", {folder.string()}}, {"theme", "dark"}}.dump().c_str(), 1);
  run_turn(thread);
  EXPECT_FALSE(fs::exists(folder / "stale"));
  std::ifstream skill(folder / "review-code" / "SKILL.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(skill), {}), "Review the code.");
  const json config = json::parse(starts()[0]["env"]["OPENCODE_CONFIG_CONTENT"].get<std::string>());
  EXPECT_EQ(config["skills"], json::array({folder.string()}));
  EXPECT_EQ(config["theme"], "dark");

  ::setenv("OPENCODE_CONFIG_CONTENT", R"({"skills": "elsewhere"})", 1);
  const auto string_skills = add_thread(agent(AgentKind::Opencode));
  add_thread_skill(string_skills.id, "lint-code", "Lint the code.");
  EXPECT_EQ(failure_of(string_skills), "The OpenCode skill configuration is invalid.");
  ::unsetenv("OPENCODE_CONFIG_CONTENT");

  for (const std::string slug : {"Review", "-review", "review-", "re--view"}) {
    SCOPED_TRACE(slug);
    const auto bad = add_thread(agent(AgentKind::Opencode));
    add_thread_skill(bad.id, slug, "Body");
    EXPECT_EQ(failure_of(bad), "The assigned skills could not be prepared for this thread.");
  }
}

TEST_F(PerTurnThreadTest, GenericAgentsTakeTheFlagsOfTheirKind) {
  struct Case {
    std::string name;
    AgentKind kind;
    std::function<void(threads::WorkspaceThread&)> change;
    std::optional<std::uint8_t> action;
    std::vector<std::string> expected;
  };
  const std::string message = "Fix it";
  const std::vector<Case> cases{
      {"droid, standard, first turn",
       AgentKind::Droid,
       {},
       std::nullopt,
       {"exec", "--output-format", "stream-json", "--auto", "low", "--", message}},
      {"antigravity, yolo, first turn",
       AgentKind::Antigravity,
       [](threads::WorkspaceThread& t) { t.permission_mode = threads::ThreadPermissionMode::yolo; },
       std::nullopt,
       {"--print=" + message, "--output-format", "stream-json", "--dangerously-skip-permissions", "--new-project"}},
      {"omp resumes",
       AgentKind::Omp,
       [](threads::WorkspaceThread& t) { t.provider_session_id = "o-1"; },
       std::nullopt,
       {"--print", "--mode", "json", "--resume", "o-1", "--", message}},
      {"pi resumes",
       AgentKind::Pi,
       [](threads::WorkspaceThread& t) { t.provider_session_id = "p:1"; },
       std::nullopt,
       {"--print", "--mode", "json", "--session", "p:1", message}},
      {"cursor plans",
       AgentKind::Cursor,
       {},
       plan_action,
       {"-p", "--output-format", "stream-json", "--stream-partial-output", "--mode", "plan", "--", message}},
      {"cursor reviews by asking",
       AgentKind::Cursor,
       {},
       review_action,
       {"-p", "--output-format", "stream-json", "--stream-partial-output", "--mode", "ask", "--", message}},
      {"kilo, yolo",
       AgentKind::Kilo,
       [](threads::WorkspaceThread& t) { t.permission_mode = threads::ThreadPermissionMode::yolo; },
       std::nullopt,
       {"run", "--format", "json", "--auto", "--", message}},
  };
  std::size_t start = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto thread = add_thread(agent(c.kind, c.change));
    run_turn(thread, message, c.action);
    EXPECT_EQ(argv(start++), c.expected);
  }
}

// Pi as it really ran: no "--" before the message, and a closing message
// that repeats the text it streamed.
TEST_F(PerTurnThreadTest, PiTakesItsMessageAndStoresEachAnswerOnce) {
  const auto transcript = brindlemoor::testing::fake_agent_script().parent_path() / "pi" / "turn.jsonl";
  record_programs(recordings("pi", {step("stdoutFile", transcript.string())}));
  const auto thread = add_thread(agent(AgentKind::Pi));
  run_turn(thread, "-v explain");

  EXPECT_TRUE(events_of(thread.id, CanonicalEventKind::TurnFailed).empty()) << describe(thread.id);
  std::string answers;
  for (const auto& event : events(thread.id)) {
    if (event.kind == CanonicalEventKind::AssistantMessage || event.kind == CanonicalEventKind::AssistantDelta) {
      answers += event.text.value_or("");
    }
  }
  EXPECT_EQ(answers, "The file is written, as you asked.");
  const auto tools = events_of(thread.id, CanonicalEventKind::ToolResult);
  ASSERT_EQ(tools.size(), 1U);
  EXPECT_EQ(tools[0].status, "completed");
  EXPECT_EQ(argv(0).back(), " -v explain");
}

TEST_F(PerTurnThreadTest, CursorConfigurationFileIsRestoredWhenTheTurnIsReleased) {
  services_.browser_broker = std::make_shared<RunningBroker>();
  record_programs(recordings("cursor-agent", {step("sleepMs", 1'500)}));
  const auto thread = add_thread(agent(AgentKind::Cursor));
  const fs::path file = fs::path(thread.worktree_path) / ".cursor" / "mcp.json";
  fs::create_directories(file.parent_path());
  const std::string own = R"({"mcpServers":{"mine":{"command":"mine"}}})";
  std::ofstream(file) << own;
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Go", std::nullopt, std::nullopt, std::nullopt}));
  auto read = [&] {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(eventually([&] { return read().find("brindlemoor_browser") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] { return ended_turns(thread.id) == 1U; }));
  EXPECT_TRUE(eventually([&] { return read() == own; }));
}

TEST_F(PerTurnThreadTest, InterruptEndsTheWholeTreeAndTheNextMessageStartsANewTurn) {
  record_programs(
      recordings("droid", {step("sleeper", 600'000), step("stdout", "working\n"), step("sleepMs", 600'000)}));
  const auto thread = add_thread(agent(AgentKind::Droid));
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Go", std::nullopt, std::nullopt, std::nullopt}));
  const auto sleeper = started_sleeper();
  ASSERT_TRUE(sleeper);
  ASSERT_TRUE(sender.send(runtime_command::Interrupt{}));
  ASSERT_TRUE(eventually([&] { return has_status(thread.id, ThreadStatus::stopped); }));
  const int agent_pid = starts()[0]["pid"];
  EXPECT_TRUE(eventually([&] { return process_gone(agent_pid) && process_gone(*sleeper); }));
  const auto stopped = events_of(thread.id, CanonicalEventKind::TurnCompleted);
  ASSERT_EQ(stopped.size(), 1U);
  EXPECT_EQ(stopped[0].title, "Turn stopped");
  EXPECT_EQ(stopped[0].status, "interrupted");

  record_programs(recordings("droid", {}));
  run_turn(sender, thread, "Next");
  EXPECT_EQ(starts().size(), 2U);
}

TEST_F(PerTurnThreadTest, StopEndsTheTreeWithoutAnInterruptedTurn) {
  record_programs(recordings("claude", {step("sleeper", 600'000), step("sleepMs", 600'000)}));
  const auto thread = add_thread(agent(AgentKind::Claude));
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Go", std::nullopt, std::nullopt, std::nullopt}));
  const auto sleeper = started_sleeper();
  ASSERT_TRUE(sleeper);
  shut_down_thread_runtimes(services_, std::chrono::seconds(30));
  EXPECT_EQ(services_.live->count(), 0U);
  EXPECT_TRUE(process_gone(starts()[0]["pid"].get<int>()));
  EXPECT_TRUE(eventually([&] { return process_gone(*sleeper); }));
  EXPECT_TRUE(events_of(thread.id, CanonicalEventKind::TurnCompleted).empty());
  EXPECT_EQ(load(thread.id).status, ThreadStatus::running);
}

// Shutdown while a turn of each family runs: the turn's tree is ended and
// every thread of the runtime joined by the time it returns, however short
// the grace it gives.
TEST_F(PerTurnThreadTest, ShutdownEndsEveryRunningTurnAndJoinsItsThreadsBeforeReturning) {
  const std::vector<json> busy{step("sleeper", 600'000), step("sleepMs", 600'000)};
  json all = json::object();
  for (const char* program : {"claude", "opencode", "droid"}) all[program] = busy;
  record_programs(all);
  std::vector<threads::WorkspaceThread> started;
  for (const auto kind : {AgentKind::Claude, AgentKind::Opencode, AgentKind::Droid}) {
    started.push_back(add_thread(agent(kind)));
    send_message(started.back());
  }
  std::vector<int> sleepers;
  ASSERT_TRUE(eventually([&] {
    sleepers.clear();
    for (const auto& line : log()) {
      if (line.contains("sleeper")) sleepers.push_back(line["sleeper"].get<int>());
    }
    return sleepers.size() == 3;
  }));

  shut_down_thread_runtimes(services_, std::chrono::milliseconds(0));
  EXPECT_EQ(services_.live->count(), 0U);
  EXPECT_EQ(runtime_thread_names(), std::vector<std::string>{});
  for (const auto& start : starts()) EXPECT_TRUE(process_gone(start["pid"].get<int>()));
  for (const int sleeper : sleepers) EXPECT_TRUE(eventually([&] { return process_gone(sleeper); }));
  for (const auto& thread : started) EXPECT_EQ(load(thread.id).status, ThreadStatus::running) << describe(thread.id);
}

// Every per-turn family: what the agent wrote last on standard error before
// it failed, masked and bounded, is the turn's failure and the thread's
// error until the next turn.
TEST_F(PerTurnThreadTest, AFailedTurnSaysWhatTheAgentWroteOnStandardError) {
  // Pushed out of the kept tail, except for Claude Code, which keeps more
  // and shows its start.
  const std::string filler(6'000, 'x');
  const std::string reason = "Login failed: token ghp_Zq9secret expired";
  struct Case {
    AgentKind kind;
    std::string before;
  };
  for (const auto& c : {Case{AgentKind::Claude, ""}, Case{AgentKind::Opencode, filler + "\n"},
                        Case{AgentKind::Droid, filler + "\n"}, Case{AgentKind::GrokBuild, "\x1b[31m"}}) {
    const auto& entry = agents::agent_adapter_manifest_entry(c.kind);
    const std::string program(entry.program_name);
    SCOPED_TRACE(program);
    record_programs(recordings(program, {step("stderr", c.before), step("stderr", reason + "\n"), exit_with_failure}));
    const auto thread = add_thread(agent(c.kind));
    auto sender = ensure(thread);
    run_turn(sender, thread);

    const auto error = load(thread.id).error;
    ASSERT_TRUE(error);
    const std::string prefix = std::string(entry.display_name) + ": ";
    EXPECT_TRUE(error->starts_with(prefix)) << *error;
    EXPECT_TRUE(error->ends_with(" expired")) << *error;
    EXPECT_EQ(error->find("Zq9"), std::string::npos) << *error;
    EXPECT_EQ(error->find('\x1b'), std::string::npos) << *error;
    EXPECT_LE(error->size(), 1'024U);
    const auto failed = events_of(thread.id, CanonicalEventKind::TurnFailed);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].text, error);

    record_programs(recordings(program, {}));
    run_turn(sender, thread, "Next");
    EXPECT_EQ(load(thread.id).error, std::nullopt);
  }
}

TEST_F(PerTurnThreadTest, SettingsDuringATurnApplyToTheNextTurn) {
  record_programs(recordings("droid", {step("sleepMs", 1'000)}));
  const auto thread = add_thread(agent(AgentKind::Droid));
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"One", std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_TRUE(eventually([&] { return !starts().empty(); }));
  ASSERT_TRUE(
      sender.send(runtime_command::UpdateSettings{std::nullopt, std::nullopt, threads::ThreadPermissionMode::yolo}));
  ASSERT_TRUE(eventually([&] { return ended_turns(thread.id) == 1U; }));
  record_programs(recordings("droid", {}));
  run_turn(sender, thread, "Two");
  EXPECT_TRUE(contains(argv(0), "low"));
  EXPECT_TRUE(contains(argv(1), "--skip-permissions-unsafe"));
  EXPECT_FALSE(contains(argv(1), "low"));
}

TEST_F(PerTurnThreadTest, AMessageSentOnceTheAgentReportedItsEndRunsAfterTheProcessExits) {
  record_programs(recordings("claude", {claude_result("s-1"), step("sleepMs", 1'000)}));
  const auto thread = add_thread(agent(AgentKind::Claude));
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"One", std::nullopt, std::nullopt, std::nullopt}));
  // The thread shows idle while the process still runs.
  ASSERT_TRUE(eventually([&] { return ended_turns(thread.id) == 1U && has_status(thread.id, ThreadStatus::idle); }));
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Two", std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_TRUE(eventually([&] { return ended_turns(thread.id) == 2U && starts().size() == 2U; })) << describe(thread.id);
  EXPECT_EQ(argv(1).back(), "Two");
}

TEST_F(PerTurnThreadTest, ReloadDuringATurnEndsTheTreeAcknowledgesAndEndsTheRuntime) {
  record_programs(recordings("droid", {step("sleeper", 600'000), step("sleepMs", 600'000)}));
  const auto thread = add_thread(agent(AgentKind::Droid));
  auto sender = ensure(thread);
  ASSERT_TRUE(sender.send(runtime_command::SendMessage{"Go", std::nullopt, std::nullopt, std::nullopt}));
  const auto sleeper = started_sleeper();
  ASSERT_TRUE(sleeper);
  auto acknowledgement = std::make_shared<std::promise<void>>();
  auto acknowledged = acknowledgement->get_future();
  ASSERT_TRUE(sender.send(runtime_command::ReloadCapabilities{acknowledgement}));
  EXPECT_EQ(acknowledged.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return services_.live->count() == 0; }));
  EXPECT_TRUE(process_gone(starts()[0]["pid"].get<int>()));
  EXPECT_TRUE(eventually([&] { return process_gone(*sleeper); }));
}

TEST_F(PerTurnThreadTest, KiloReceivesItsServersInItsConfigurationVariable) {
  services_.browser_broker = std::make_shared<RunningBroker>();
  const auto thread = add_thread(agent(AgentKind::Kilo));
  run_turn(thread);
  const json env = starts()[0]["env"];
  ASSERT_TRUE(env.contains("KILO_CONFIG_CONTENT"));
  EXPECT_NE(env["KILO_CONFIG_CONTENT"].get<std::string>().find("brindlemoor_browser"), std::string::npos);
  EXPECT_EQ(env["BRINDLEMOOR_BROWSER_SESSION"], thread.id);
  const auto arguments = argv(0);
  EXPECT_EQ(std::vector<std::string>(arguments.end() - 2, arguments.end()), (std::vector<std::string>{"--", "Fix it"}));
}

class TurnProcessTest : public ThreadRuntimeTest {
 protected:
  TurnLaunch launch(TurnFamily family, const std::string& program) {
    return TurnLaunch{family, bin_ / program, {}, repo_, {}, std::nullopt};
  }
  // Everything the process sent until its output ended.
  std::vector<TurnMessage> messages(ThreadTurnProcess& process) {
    std::vector<TurnMessage> taken;
    while (true) {
      auto received = process.messages().receive_for(std::chrono::seconds(30));
      if (received.closed || !received.item) return taken;
      taken.push_back(std::move(*received.item));
    }
  }
};

TEST_F(TurnProcessTest, LineLimitCountsTheLineFeed) {
  json both = recordings("droid", {step("stdout", std::string(1'048'575, 'a') + "\n")});
  both["grok"] = json::array({step("stdout", std::string(1'048'576, 'a') + "\n")});
  record_programs(both);
  auto longest = ThreadTurnProcess::start(launch(TurnFamily::generic, "droid"));
  ASSERT_TRUE(longest);
  const auto kept = messages(**longest);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<TurnOutput>(kept[0]));

  auto over = ThreadTurnProcess::start(launch(TurnFamily::generic, "grok"));
  ASSERT_TRUE(over);
  const auto refused = messages(**over);
  ASSERT_EQ(refused.size(), 1U);
  ASSERT_TRUE(std::holds_alternative<TurnOutputFailure>(refused[0]));
  EXPECT_EQ(std::get<TurnOutputFailure>(refused[0]), TurnOutputFailure::line_too_long);
}

TEST_F(TurnProcessTest, EveryFamilyKeepsTheMaskedEndOfItsStandardError) {
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEZq9\n";
  const std::string errors =
      key + std::string(5'000, 'k') + "\nZq9 still the key\n-----END RSA PRIVATE KEY-----\nbye\n";
  for (const auto family : {TurnFamily::opencode, TurnFamily::generic}) {
    record_programs(recordings("droid", {step("stderr", errors)}));
    auto process = ThreadTurnProcess::start(launch(family, "droid"));
    ASSERT_TRUE(process);
    messages(**process);
    (*process)->release();
    const auto tail = (*process)->error_tail();
    EXPECT_LE(tail.size(), agent_error_tail_bytes);
    EXPECT_TRUE(tail.ends_with("-----END RSA PRIVATE KEY-----\nbye\n")) << tail;
    EXPECT_EQ(tail.find("Zq9"), std::string::npos) << tail;
  }
}

TEST_F(TurnProcessTest, ClaudeKeepsTheLastBytesOfItsStandardError) {
  std::string errors;
  for (int i = 0; i < 40'000; ++i) errors.push_back(static_cast<char>('a' + i % 26));
  record_programs(recordings("claude", {step("stderr", errors)}));
  auto process = ThreadTurnProcess::start(launch(TurnFamily::claude, "claude"));
  ASSERT_TRUE(process);
  ASSERT_TRUE(eventually([&] { return (*process)->poll_exit().value_or(std::nullopt).has_value(); }));
  (*process)->release();
  EXPECT_EQ((*process)->error_tail(), errors.substr(errors.size() - claude_error_tail_bytes));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime::test
