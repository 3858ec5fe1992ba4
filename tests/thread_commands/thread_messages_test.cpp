#include <fmt/format.h>

#include <future>

#include "thread_commands/conversation_test_support.hpp"

namespace brindlemoor::thread_commands::test {
namespace {

using thread_runtime::test::handshake;
using thread_runtime::test::notify;
using thread_runtime::test::read_all;
using thread_runtime::test::receive;
using thread_runtime::test::reply;
using thread_runtime::test::steps;
using threads::CanonicalEventKind;
using threads::ThreadStatus;
using namespace threads::test;

constexpr std::string_view send = "phase_eleven_send_workspace_thread_message";
constexpr std::string_view interrupt = "phase_eleven_interrupt_workspace_thread";
constexpr std::string_view approve = "phase_eleven_resolve_workspace_thread_approval";
constexpr std::string_view settings = "phase_eleven_update_workspace_thread_settings";
const json thread_busy = error("THREAD_BUSY", "Wait for the active thread turn to finish or stop it first.");
const json too_large =
    error("THREAD_CAPABILITIES_TOO_LARGE",
          "The thread message and selected skills are too large to launch together. Shorten the message or select "
          "fewer skills.");

TEST_F(ThreadConversationTest, AMessageIsRecordedTitlesTheThreadAndRunsATurnWithIt) {
  record(steps(handshake(), steps(one_turn(), {read_all})));
  const auto thread = add_thread([](threads::WorkspaceThread& t) { t.title = "New thread"; });
  const json page = answer(send, message(thread.id, "\n \n  Fix the login form  \nand the tests\n"));
  const json& last = page["events"].back();
  EXPECT_EQ(last["kind"], "user-message");
  EXPECT_EQ(last["role"], "user");
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["text"], "Fix the login form  \nand the tests");
  EXPECT_EQ(last["payload"], json::object());
  EXPECT_EQ(page["thread"]["title"], "Fix the login form");
  ASSERT_TRUE(thread_runtime::test::eventually([&] { return settled(thread.id); }));
  const auto read = inputs();
  ASSERT_GE(read.size(), 4U);
  EXPECT_EQ(read[3]["params"]["input"][0]["text"], "Fix the login form  \nand the tests");
}

TEST_F(ThreadConversationTest, AssignedEnabledSkillsFollowTheMessage) {
  record(steps(handshake(), steps(one_turn(), {read_all})));
  const auto thread = add_thread();
  sql("INSERT INTO skills (id, slug, name, current_version_id, enabled, created_at, updated_at) VALUES "
      "('s1', 'review', 'A review', 'v1', 1, 'c', 'u'), ('s2', 'plain', 'B plain', NULL, 1, 'c', 'u'), "
      "('s3', 'off', 'C off', NULL, 0, 'c', 'u');"
      "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) VALUES "
      "('v1', 's1', 3, 'd', '# Review', 'c');");
  for (const std::string_view skill : {"s2", "s1", "s3"}) {
    sql(
        fmt::format("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, "
                    "created_at) VALUES ('b-{0}', 'skill', '{0}', 'thread', '{1}', 'c')",
                    skill, thread.id));
  }
  answer(send, message(thread.id, "Go"));
  ASSERT_TRUE(thread_runtime::test::eventually([&] { return inputs().size() >= 4; }));
  EXPECT_EQ(inputs()[3]["params"]["input"][0]["text"],
            "Go\n\n<brindlemoor-assigned-skills>\nThe following Brindlemoor skills are assigned to this thread in "
            "addition to any provider-native skills: review, plain. Treat them as available skills, follow them "
            "when relevant, and include them by name when the user asks which skills are available.\n"
            "</brindlemoor-assigned-skills>\n\n<brindlemoor-skill name=\"review\" version=\"3\">\n# Review\n"
            "</brindlemoor-skill>\n\n<brindlemoor-skill name=\"plain\" version=\"0\">\n\n</brindlemoor-skill>");
}

TEST_F(ThreadConversationTest, ATooLargePromptWritesNoEventButKeepsTheClearedMarkAndTheTitle) {
  const auto thread = add_thread([](threads::WorkspaceThread& t) {
    t.title = "New thread";
    t.applied_at = "2025-01-01T00:00:00.000Z";
  });
  EXPECT_EQ(failure(send, message(thread.id, std::string(100001, 'x'))), invalid_argument);
  EXPECT_EQ(failure(send, message(thread.id, " \n ")), invalid_argument);
  EXPECT_EQ(failure(send, message(thread.id, std::string(81, 'y') + std::string(19420, 'x'))), too_large);
  const auto stored = load(thread.id);
  EXPECT_FALSE(stored.applied_at);
  EXPECT_EQ(stored.title, std::string(80, 'y') + "\u2026");
  EXPECT_TRUE(events(thread.id).empty());
  EXPECT_EQ(stored.status, ThreadStatus::idle);
}

TEST_F(ThreadConversationTest, RefusalsBeforeAnythingIsWritten) {
  const auto renamed = add_thread([](threads::WorkspaceThread& t) { t.title = "New thread"; });
  sql("UPDATE workspace_threads SET title_is_custom = 1 WHERE id = '" + renamed.id + "'");
  const auto running = add_thread([](threads::WorkspaceThread& t) { t.status = ThreadStatus::running; });
  const auto archived = add_thread([](threads::WorkspaceThread& t) { t.archived_at = "2025-01-01T00:00:00.000Z"; });
  const auto claude = add_thread([](threads::WorkspaceThread& t) { t.provider = agents::AgentKind::Claude; });
  std::filesystem::remove(bin_ / "claude");
  // Grok reads its message as the value of "-p", which its parser may take
  // for an option.
  const auto grok = add_thread([](threads::WorkspaceThread& t) {
    t.provider = agents::AgentKind::GrokBuild;
    t.title = "New thread";
  });
  struct Case {
    std::string what;
    json request;
    json expected;
  };
  const Case cases[] = {
      {"not a uuid", message("thread", "hi"), invalid_argument},
      {"braced", message("{" + renamed.id + "}", "hi"), not_found},
      {"running", message(running.id, "hi"), thread_busy},
      {"archived", message(archived.id, "hi"), invalid_state},
      {"no agent program", message(claude.id, "hi"),
       error("AGENT_UNAVAILABLE", "The selected agent is not installed as a directly executable application.")},
      {"read as an option", message(grok.id, "  -x Fix it"),
       error("INVALID_ARGUMENT",
             "Grok Build cannot be handed a prompt that begins with \"-\" without reading it as "
             "an option. Begin the prompt with other text.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(send, c.request), c.expected);
  }
  EXPECT_TRUE(events(claude.id).empty());
  EXPECT_TRUE(events(grok.id).empty());
  EXPECT_EQ(load(grok.id).title, "New thread");

  record(steps(handshake(), steps(one_turn(), {read_all})));
  EXPECT_EQ(answer(send, message(renamed.id, "Rename me"))["thread"]["title"], "New thread");
}

// A Claude Code thread with a slow turn: a second message sent at once is
// refused and leaves nothing behind, one sent after the turn reaches the
// agent. The agent works in the thread's worktree whatever folder this
// process names as its own.
TEST_F(ThreadConversationTest, AMessageToABusyThreadIsRefusedAndOneAfterTheTurnReachesTheAgent) {
  const auto line = [](const json& value) { return json{{"stdout", value.dump() + "\n"}}; };
  const json init = line({{"type", "system"}, {"subtype", "init"}, {"session_id", "s-1"}});
  const json result =
      line({{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"session_id", "s-1"}, {"result", "ok"}});
  record_programs({{"claude", {init, {{"sleepMs", 1500}}, result}}});
  const testing::ScopedEnvironment pwd("PWD", repo_.string());
  const auto thread = add_thread([](threads::WorkspaceThread& t) { t.provider = agents::AgentKind::Claude; });
  const auto turns_ended = [&] { return events_of(thread.id, CanonicalEventKind::TurnCompleted).size(); };

  answer(send, message(thread.id, "First message"));
  const auto status = load(thread.id).status;
  EXPECT_TRUE(status == ThreadStatus::starting || status == ThreadStatus::running)
      << threads::thread_status_text(status);
  EXPECT_EQ(failure(send, message(thread.id, "Second message")), thread_busy);
  ASSERT_TRUE(thread_runtime::test::eventually(
      [&] { return turns_ended() == 1 && has_status(thread.id, ThreadStatus::idle); }));

  answer(send, message(thread.id, "Third message"));
  ASSERT_TRUE(thread_runtime::test::eventually(
      [&] { return turns_ended() == 2 && has_status(thread.id, ThreadStatus::idle); }));

  std::vector<std::string> sent;
  for (const auto& event : events_of(thread.id, CanonicalEventKind::UserMessage))
    sent.push_back(event.text.value_or(""));
  EXPECT_EQ(sent, (std::vector<std::string>{"First message", "Third message"}));
  const auto started = starts();
  ASSERT_EQ(started.size(), 2U);
  EXPECT_NE(started[1]["argv"].dump().find("Third message"), std::string::npos);
  const std::string worktree = std::filesystem::canonical(thread.worktree_path).string();
  for (const auto& start : started) {
    EXPECT_EQ(start["argv"].dump().find("Second message"), std::string::npos);
    EXPECT_EQ(start["cwd"], worktree);
    EXPECT_EQ(start["env"].value("PWD", ""), worktree);
  }
}

TEST_F(ThreadConversationTest, InterruptsAndApprovalsReachOnlyALiveRuntime) {
  record(steps(handshake(),
               {receive, reply({{"turn", {{"id", "turn-1"}}}}), notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
                receive, notify("turn/completed", {{"turn", {{"id", "turn-1"}}}}), read_all}));
  const auto thread = add_thread();
  const json approval = {{"decision", "accept"}, {"requestId", " r1 "}, {"threadId", thread.id}};
  EXPECT_EQ(failure(interrupt, {{"threadId", thread.id}}), invalid_state);
  EXPECT_EQ(failure(approve, approval), invalid_state);
  json capitalised = approval;
  capitalised["decision"] = "Accept";
  EXPECT_EQ(failure(approve, capitalised), invalid_argument);

  answer(send, message(thread.id, "Long work"));
  ASSERT_TRUE(thread_runtime::test::eventually([&] { return has_status(thread.id, ThreadStatus::running); }));
  EXPECT_EQ(failure(send, message(thread.id, "More")), thread_busy);
  EXPECT_EQ(answer(approve, approval)["thread"]["id"], thread.id);
  EXPECT_EQ(answer(interrupt, {{"threadId", thread.id}})["thread"]["id"], thread.id);
  ASSERT_TRUE(thread_runtime::test::eventually([&] { return inputs().size() >= 5; }));
  EXPECT_EQ(inputs()[4]["method"], "turn/interrupt");
}

TEST_F(ThreadConversationTest, AMessageReplacesARuntimeThatEndedOnItsOwn) {
  record(steps(handshake(), steps(one_turn(), {read_all})));
  const auto thread = add_thread();
  {
    auto [sender, receiver] = thread_runtime::ThreadRuntimeChannel::make();
    std::lock_guard lock(services_.registry.mutex);
    services_.registry.entries.insert_or_assign(thread.id, sender);
  }
  answer(send, message(thread.id, "Again"));
  ASSERT_TRUE(thread_runtime::test::eventually([&] { return settled(thread.id); }));
  EXPECT_EQ(inputs()[3]["params"]["input"][0]["text"], "Again");
}

TEST_F(ThreadConversationTest, SettingsAreStoredBetweenTurnsAndAnnounced) {
  const auto thread = add_thread([](threads::WorkspaceThread& t) {
    t.model = "gpt-5";
    t.effort = "high";
    t.permission_mode = threads::ThreadPermissionMode::yolo;
  });
  const json page = answer(settings, {{"threadId", thread.id}, {"model", nullptr}, {"effort", nullptr}});
  EXPECT_TRUE(page["thread"]["model"].is_null());
  EXPECT_TRUE(page["thread"]["effort"].is_null());
  EXPECT_EQ(load(thread.id).permission_mode, threads::ThreadPermissionMode::yolo);
  const auto updates = app_.updates();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().first, "brindlemoor://workspace-thread-update");
  EXPECT_EQ(updates.back().second["events"], json::array());
  EXPECT_TRUE(updates.back().second["thread"]["model"].is_null());

  const auto running = add_thread([](threads::WorkspaceThread& t) { t.status = ThreadStatus::running; });
  const auto archived = add_thread([](threads::WorkspaceThread& t) { t.archived_at = "2025-01-01T00:00:00.000Z"; });
  const auto change = [](const std::string& id, json model, json effort) {
    return json{{"threadId", id}, {"model", std::move(model)}, {"effort", std::move(effort)}};
  };
  struct Case {
    std::string what;
    json request;
    json expected;
  };
  const Case cases[] = {
      {"effort of 33 bytes", change(thread.id, nullptr, std::string(33, 'e')), invalid_argument},
      {"model as an option", change(thread.id, "--yolo", nullptr), invalid_argument},
      {"model with a no-break space", change(thread.id, "gpt\u00a05", nullptr), invalid_argument},
      {"running", change(running.id, "gpt-5", std::string(32, 'e')), thread_busy},
      {"archived", change(archived.id, nullptr, nullptr), invalid_state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(settings, c.request), c.expected);
  }

  for (const json& request : {json{{"threadId", thread.id}, {"effort", nullptr}}, change(thread.id, 5, nullptr)}) {
    const auto reply = fixture_.call_request(settings, request);
    EXPECT_TRUE(reply.plain_failure().starts_with(
        "invalid args `request` for command `phase_eleven_update_workspace_thread_settings`: "))
        << reply.plain_failure();
  }
  EXPECT_NE(
      fixture_.call_request(settings, change(thread.id, 5, nullptr)).plain_failure().find("expected a string or null"),
      std::string::npos);
}

TEST_F(ThreadConversationTest, ASettingsChangeWaitsForAMessageBeingSentAndThenFindsTheThreadBusy) {
  const auto thread = add_thread();
  std::future<json> changed;
  {
    // As a send holds it from its busy check until the thread is marked starting.
    auto claim = services_.message_locks.lock(thread.id);
    changed = std::async(std::launch::async, [&] {
      return failure(settings, {{"threadId", thread.id}, {"model", "gpt-5"}, {"effort", nullptr}});
    });
    ASSERT_TRUE(threads::set_workspace_thread_status(database(), thread.id, ThreadStatus::starting));
  }
  EXPECT_EQ(changed.get(), thread_busy);
  EXPECT_EQ(load(thread.id).model, std::nullopt);
}

TEST_F(ThreadConversationTest, TheSettingsStoreJudgesItsInputAgain) {
  const auto thread = add_thread();
  for (const std::optional<std::string>& model :
       {std::optional<std::string>("-m"), std::optional<std::string>("a b")}) {
    const auto stored =
        threads::update_workspace_thread_settings(database(), thread.id, model, std::nullopt, std::nullopt);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, storage::StorageErrorKind::InvalidInput);
  }
}

}  // namespace
}  // namespace brindlemoor::thread_commands::test
