#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "thread_runtime/codex/codex_client.hpp"
#include "thread_runtime/runtime_test_support.hpp"

namespace brindlemoor::thread_runtime::test {
namespace {

using events::CanonicalEventKind;
using threads::ThreadStatus;

// The fake codex refuses an override of a server its configuration does not
// define, as the real one does; a defined node_repl server is still disabled.
TEST_F(CodexThreadTest, DisablesTheNodeReplServerOnlyWhereTheUserDefinedIt) {
  const json turn = steps(handshake(), {receive, reply({{"turn", {{"id", "turn-1"}}}}),
                                        notify("turn/completed", {{"turn", {{"id", "turn-1"}}}}), read_all});
  record(turn);
  struct Case {
    const char* config;
    bool disabled;
  };
  const Case cases[] = {
      {nullptr, false},
      {"model = \"m\"\n[mcp_servers.other]\ncommand = \"x\"\n", false},
      {"# [mcp_servers.node_repl]\nnote = \"\"\"\n[mcp_servers.node_repl]\n\"\"\"\n", false},
      {"[mcp_servers.node_repl]\ncommand = \"node\"\nargs = [\"repl.js\"]\n", true},
      {"[mcp_servers]\nnode_repl = { command = \"node\" }\n", true},
      {"mcp_servers.\"node_repl\".command = 'node'\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no configuration");
    fs::remove(codex_home_folder_ / "config.toml");
    if (c.config) std::ofstream(codex_home_folder_ / "config.toml") << c.config;
    const std::size_t before = starts().size();
    const auto thread = add_thread();
    send_message(thread);
    ASSERT_TRUE(eventually([&] {
      return !events_of(thread.id, CanonicalEventKind::TurnCompleted).empty() &&
             has_status(thread.id, ThreadStatus::idle);
    })) << load(thread.id).error.value_or("");
    const auto started = starts();
    ASSERT_EQ(started.size(), before + 1);
    const auto argv = started.back()["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(std::ranges::count(argv, "mcp_servers.node_repl.enabled=false"), c.disabled ? 1 : 0);
  }
}

TEST_F(CodexThreadTest, FirstMessageStartsTheServerStartsTheCodexThreadAndRunsTheTurn) {
  record(steps(handshake(),
               {receive, reply({{"turn", {{"id", "turn-1"}}}}), notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
                notify("item/agentMessage/delta", {{"itemId", "msg-1"}, {"delta", "Hello "}}),
                notify("item/agentMessage/delta", {{"itemId", "msg-1"}, {"delta", "world"}}),
                notify("turn/completed", {{"turn", {{"id", "turn-1"}}}}), read_all}));
  const auto thread = add_thread();
  send_message(thread);
  ASSERT_TRUE(eventually([&] {
    return !events_of(thread.id, CanonicalEventKind::TurnCompleted).empty() &&
           has_status(thread.id, ThreadStatus::idle);
  }));
  EXPECT_EQ(load(thread.id).provider_session_id, "codex-session-1");

  const auto started = starts();
  ASSERT_EQ(started.size(), 1U);
  // No override of the node_repl server the user's configuration does not define: Codex refuses one.
  EXPECT_EQ(started[0]["argv"], json({"-c", "features.plugins=false", "-c", "features.apps=false", "app-server"}));
  const fs::path worktree = fs::canonical(thread.worktree_path);
  EXPECT_EQ(started[0]["cwd"], worktree.string());

  const auto runtime = worktree.parent_path() / "runtime";
  const json& env = started[0]["env"];
  const std::vector<std::pair<std::string, std::string>> variables{
      {"TEMP", "tmp"},
      {"TMP", "tmp"},
      {"TMPDIR", "tmp"},
      {"NPM_CONFIG_CACHE", "npm-cache"},
      {"COREPACK_HOME", "corepack"},
      {"BUN_INSTALL_CACHE_DIR", "bun-install-cache"},
      {"BUN_RUNTIME_TRANSPILER_CACHE_PATH", "bun-transpiler-cache"},
      {"YARN_CACHE_FOLDER", "yarn-cache"},
      {"YARN_GLOBAL_FOLDER", "yarn-global"},
      {"UV_CACHE_DIR", "uv-cache"},
      {"PIP_CACHE_DIR", "pip-cache"},
      {"XDG_CACHE_HOME", "xdg-cache"},
      {"pnpm_config_store_dir", "pnpm-store"},
      {"pnpm_config_cache_dir", "pnpm-cache"},
  };
  for (const auto& [name, folder] : variables) {
    EXPECT_EQ(env.value(name, ""), (runtime / folder).string()) << name;
    EXPECT_TRUE(fs::is_directory(runtime / folder)) << folder;
  }

  const auto read = inputs();
  ASSERT_GE(read.size(), 4U);
  EXPECT_EQ(read[0], (json{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "initialize"},
                           {"params", {{"clientInfo", {{"name", "brindlemoor"}, {"version", "0.1.0"}}}}}}));
  EXPECT_EQ(read[1], (json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}));
  EXPECT_EQ(read[2]["id"], 2);
  EXPECT_EQ(read[2]["method"], "thread/start");
  const json& start = read[2]["params"];
  EXPECT_EQ(start["approvalPolicy"], "untrusted");
  EXPECT_EQ(start["sandbox"], "workspace-write");
  EXPECT_EQ(start["serviceName"], "brindlemoor");
  EXPECT_EQ(start["cwd"], worktree.string());
  EXPECT_FALSE(start.contains("config"));
  EXPECT_FALSE(start.contains("threadId"));

  EXPECT_EQ(read[3]["id"], 3);
  EXPECT_EQ(read[3]["method"], "turn/start");
  const json& turn = read[3]["params"];
  EXPECT_EQ(turn["threadId"], "codex-session-1");
  EXPECT_EQ(turn["input"], json::array({{{"type", "text"}, {"text", "Fix the build"}}}));
  const fs::path common = fs::canonical(repo_ / ".git");
  const std::string prefix = "brindlemoor/" + thread.id.substr(0, 8);
  EXPECT_EQ(turn["sandboxPolicy"],
            (json{{"type", "workspaceWrite"},
                  {"writableRoots",
                   {worktree.string(), runtime.string(), fs::canonical(common / "worktrees" / "codex").string(),
                    (common / "objects").string(), (common / "refs" / "heads" / prefix).string(),
                    (common / "logs" / "refs" / "heads" / prefix).string()}},
                  {"networkAccess", false}}));

  const auto all = events(thread.id);
  std::vector<std::string> kinds;
  for (const auto& event : all) kinds.emplace_back(threads::thread_event_kind_text(event.kind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"turn-started", "assistant-delta", "turn-completed"}));
  EXPECT_EQ(all[1].text, "Hello world");
  EXPECT_EQ(all[1].status, "streaming");
  EXPECT_EQ(all[1].turn_id, "turn-1");
  EXPECT_EQ(all[1].item_id, "msg-1");

  // Every stored event reaches the front end with its thread.
  EXPECT_TRUE(eventually([&] {
    std::size_t announced = 0;
    for (const auto& [name, update] : app_.updates()) {
      if (name == "brindlemoor://workspace-thread-update" && update["thread"]["id"] == thread.id) {
        announced += update["events"].size();
      }
    }
    return announced == all.size();
  }));
}

TEST_F(CodexThreadTest, StoredSessionIsResumedAndYoloTurnsNeitherAskNorStayOffline) {
  record(steps(handshake(), {receive, read_all}));
  const auto thread = add_thread([](threads::WorkspaceThread& t) {
    t.provider_session_id = "stored-session";
    t.permission_mode = threads::ThreadPermissionMode::yolo;
    t.model = "gpt-5";
  });
  send_message(thread);
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 4; }));
  const auto read = inputs();
  EXPECT_EQ(read[2]["method"], "thread/resume");
  EXPECT_EQ(read[2]["params"]["threadId"], "stored-session");
  EXPECT_EQ(read[2]["params"]["approvalPolicy"], "never");
  EXPECT_EQ(read[2]["params"]["model"], "gpt-5");
  EXPECT_EQ(read[3]["params"]["approvalPolicy"], "never");
  EXPECT_EQ(read[3]["params"]["sandboxPolicy"]["networkAccess"], true);
  EXPECT_EQ(read[3]["params"]["model"], "gpt-5");
  EXPECT_EQ(load(thread.id).provider_session_id, "stored-session");
}

TEST_F(CodexThreadTest, RunningBrowserBrokerGivesTheCodexThreadItsBrowserServer) {
  services_.browser_broker = std::make_shared<RunningBroker>();
  record(steps(handshake(), {read_all}));
  const auto thread = add_thread();
  send_message(thread);
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 3; }));
  const auto read = inputs();
  const json& server = read[2]["params"]["config"]["mcp_servers"]["brindlemoor_browser"];
  EXPECT_EQ(server["env"]["BRINDLEMOOR_BROWSER_SESSION"], thread.id);
  EXPECT_EQ(server["env"]["BRINDLEMOOR_BROWSER_ROOT"], fs::canonical(thread.worktree_path).string());
  EXPECT_EQ(server["env"]["BRINDLEMOOR_BROWSER_STATE_FILE"], (fs::canonical(data_) / "browser-broker.json").string());
  EXPECT_EQ(server["args"], json({"--brindlemoor-browser-mcp"}));
}

TEST_F(CodexThreadTest, InvalidSessionFailsTheThreadAndTheNextMessageStartsAFreshRuntime) {
  for (const json& session : {json(""), json(std::string(513, 's'))}) {
    record(handshake(session));
    const auto thread = add_thread();
    send_message(thread);
    ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnFailed).empty(); }));
    const auto failed = load(thread.id);
    EXPECT_EQ(failed.error, "Codex returned an invalid thread session.");
    const auto all = events(thread.id);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].kind, CanonicalEventKind::TurnFailed);
    EXPECT_EQ(all[0].role, "system");
    EXPECT_EQ(all[0].title, "Thread failed");
    EXPECT_EQ(all[0].status, "failed");
    EXPECT_EQ(all[0].text, "Codex returned an invalid thread session.");
    const int pid = starts().back()["pid"];
    EXPECT_TRUE(eventually([&] { return process_gone(pid); }));

    // The entry outlives its runtime until a send finds it stale.
    EXPECT_TRUE(eventually([&] { return services_.live->count() == 0; }));
    EXPECT_EQ(deliver_thread_runtime_command(services_, thread.id, runtime_command::Interrupt{}),
              Delivery::not_delivered);
    EXPECT_FALSE(remove_thread_runtime(services_, thread.id));

    record(steps(handshake(), {receive, reply({{"turn", {{"id", "turn-2"}}}}),
                               notify("turn/started", {{"turn", {{"id", "turn-2"}}}}), read_all}));
    send_message(thread, "Again");
    ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnStarted).empty(); }));
    EXPECT_EQ(load(thread.id).error, std::nullopt);
    EXPECT_EQ(inputs().back()["params"]["input"][0]["text"], "Again");
    shut_down_thread_runtimes(services_, std::chrono::seconds(30));
  }
}

TEST_F(CodexThreadTest, OutputEndingDuringATurnRecordsTheBufferedTextFirst) {
  record(steps(handshake(),
               {receive, reply({{"turn", {{"id", "turn-1"}}}}), notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
                notify("item/agentMessage/delta", {{"itemId", "msg-1"}, {"delta", "partial"}})}));
  const auto thread = add_thread();
  send_message(thread);
  ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnFailed).empty(); }));
  const auto all = events(thread.id);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[1].kind, CanonicalEventKind::AssistantDelta);
  EXPECT_EQ(all[1].text, "partial");
  EXPECT_EQ(all[2].kind, CanonicalEventKind::TurnFailed);
  EXPECT_EQ(all[2].text, "The Codex thread connection closed.");
  EXPECT_EQ(load(thread.id).error, "The Codex thread connection closed.");
}

TEST_F(CodexThreadTest, ApprovalIsAnsweredOnceWithCodexsWordAndRecorded) {
  record(steps(handshake(), {receive,
                             reply({{"turn", {{"id", "turn-1"}}}}),
                             notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
                             {{"send",
                               {{"jsonrpc", "2.0"},
                                {"id", 7},
                                {"method", "item/commandExecution/requestApproval"},
                                {"params", {{"itemId", "cmd-1"}, {"command", "rm -rf build"}}}}}},
                             receive,
                             receive,
                             read_all}));
  const auto thread = add_thread();
  auto sender = ensure(thread);
  sender.send(runtime_command::SendMessage{"Clean up", std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return has_status(thread.id, ThreadStatus::waiting_input); }));
  const auto requested = events_of(thread.id, CanonicalEventKind::ApprovalRequested);
  ASSERT_EQ(requested.size(), 1U);
  EXPECT_EQ(requested[0].title, "Approval required");
  EXPECT_EQ(requested[0].text, "Review the requested agent action before continuing.");
  EXPECT_EQ(requested[0].payload["requestId"], "7");
  EXPECT_EQ(requested[0].turn_id, "turn-1");

  sender.send(runtime_command::ResolveApproval{"7", "cancelled"});
  ASSERT_TRUE(eventually([&] { return has_status(thread.id, ThreadStatus::running); }));
  const auto resolved = events_of(thread.id, CanonicalEventKind::ApprovalResolved);
  ASSERT_EQ(resolved.size(), 1U);
  EXPECT_EQ(resolved[0].payload, (json{{"requestId", "7"}, {"decision", "cancelled"}}));
  EXPECT_EQ(resolved[0].title, "Approval resolved");
  EXPECT_EQ(resolved[0].status, "resolved");
  EXPECT_EQ(resolved[0].role, std::nullopt);
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 5; }));
  EXPECT_EQ(inputs()[4].dump(), R"({"id":7,"jsonrpc":"2.0","result":{"decision":"decline"}})");

  // The second answer writes nothing: the interrupt after it is the next message.
  sender.send(runtime_command::ResolveApproval{"7", "accept"});
  sender.send(runtime_command::Interrupt{});
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 6; }));
  EXPECT_EQ(inputs()[5]["method"], "turn/interrupt");
  EXPECT_EQ(events_of(thread.id, CanonicalEventKind::ApprovalResolved).size(), 1U);
}

TEST_F(CodexThreadTest, InterruptWaitsForTheTurnToBeNamedAndIsIgnoredWithoutATurn) {
  record(steps(handshake(), {receive,
                             {{"sleepMs", 300}},
                             reply({{"turn", {{"id", "turn-9"}}}}),
                             receive,
                             notify("turn/completed", {{"turn", {{"id", "turn-9"}}}}),
                             receive,
                             read_all}));
  const auto thread = add_thread();
  auto sender = ensure(thread);
  sender.send(runtime_command::Interrupt{});
  sender.send(runtime_command::SendMessage{"Long work", std::nullopt, std::nullopt, {}});
  sender.send(runtime_command::Interrupt{});
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 5; }));
  const auto read = inputs();
  EXPECT_EQ(read[3]["method"], "turn/start");
  EXPECT_EQ(read[4]["method"], "turn/interrupt");
  EXPECT_EQ(read[4]["params"], (json{{"threadId", "codex-session-1"}, {"turnId", "turn-9"}}));

  // Sent once: the next message Codex reads is the next turn.
  ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnCompleted).empty(); }));
  sender.send(runtime_command::SendMessage{"Next", std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 6; }));
  EXPECT_EQ(inputs()[5]["method"], "turn/start");
}

TEST_F(CodexThreadTest, StreamedDeltasAreStoredInAFewEventsThatJoinToTheWholeText) {
  std::vector<json> stream{receive, reply({{"turn", {{"id", "turn-1"}}}}),
                           notify("turn/started", {{"turn", {{"id", "turn-1"}}}})};
  std::string whole;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = "part " + std::to_string(i) + ". ";
    whole += piece;
    stream.push_back(notify("item/agentMessage/delta", {{"itemId", "msg-1"}, {"delta", piece}}));
    stream.push_back({{"sleepMs", 10}});
  }
  stream.push_back(notify("turn/completed", {{"turn", {{"id", "turn-1"}}}}));
  stream.push_back(read_all);
  record(steps(handshake(), stream));
  const auto thread = add_thread();
  send_message(thread);
  ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnCompleted).empty(); }));
  const auto deltas = events_of(thread.id, CanonicalEventKind::AssistantDelta);
  ASSERT_FALSE(deltas.empty());
  EXPECT_LT(deltas.size(), 40U);
  std::string joined;
  for (const auto& delta : deltas) {
    joined += delta.text.value_or("");
    EXPECT_EQ(delta.status, "streaming");
    EXPECT_EQ(delta.payload, (json{{"itemId", "msg-1"}}));
  }
  EXPECT_EQ(joined, whole);
}

// A Codex that streams without pause, as a fast model makes it: what it
// writes is stored as it comes, and an interrupt, an archive and a shutdown
// each take effect while it still writes.
TEST_F(CodexThreadTest, AnInterruptAnArchiveAndAShutdownEachEndAFlood) {
  const json flood = {
      {"flood",
       {{"messages",
         {{{"jsonrpc", "2.0"}, {"method", "item/agentMessage/delta"}, {"params", {{"itemId", "msg-1"}, {"delta", "a"}}}},
          {{"jsonrpc", "2.0"},
           {"method", "item/reasoning/textDelta"},
           {"params", {{"itemId", "r-1"}, {"delta", "b"}}}}}},
        {"until", "turn/interrupt"}}}};
  record(steps(handshake(), {receive, reply({{"turn", {{"id", "turn-1"}}}}),
                             notify("turn/started", {{"turn", {{"id", "turn-1"}}}}), flood,
                             reply(json::object()),
                             notify("turn/completed", {{"turn", {{"id", "turn-1"}, {"status", "interrupted"}}}}),
                             read_all}));
  enum class Ending { interrupt, archive, shutdown };
  for (const auto ending : {Ending::interrupt, Ending::archive, Ending::shutdown}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const auto thread = add_thread();
    send_message(thread);
    // Deltas are stored while the flood goes on: the loop flushes between messages, not only when idle.
    ASSERT_TRUE(eventually([&] { return events_of(thread.id, CanonicalEventKind::AssistantDelta).size() >= 2; }));
    const int pid = starts().back()["pid"];
    switch (ending) {
      case Ending::interrupt:
        ASSERT_EQ(deliver_thread_runtime_command(services_, thread.id, runtime_command::Interrupt{}),
                  Delivery::delivered);
        ASSERT_TRUE(eventually([&] {
          return !events_of(thread.id, CanonicalEventKind::TurnCompleted).empty() &&
                 has_status(thread.id, ThreadStatus::idle);
        }));
        EXPECT_TRUE(std::ranges::any_of(inputs(), [](const json& read) { return read["method"] == "turn/interrupt"; }));
        break;
      case Ending::archive: {
        const auto running = services_.live->count();
        auto removed = remove_thread_runtime(services_, thread.id);
        ASSERT_TRUE(removed);
        removed->send(runtime_command::Stop{});
        ASSERT_TRUE(eventually([&] { return services_.live->count() == running - 1; }));
        break;
      }
      case Ending::shutdown:
        shut_down_thread_runtimes(services_, std::chrono::seconds(30));
        EXPECT_EQ(services_.live->count(), 0U);
        break;
    }
    if (ending != Ending::interrupt) {
      EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
      EXPECT_NE(load(thread.id).status, ThreadStatus::failed);
    }
    std::string text;
    for (const auto& delta : events_of(thread.id, CanonicalEventKind::AssistantDelta)) text += delta.text.value_or("");
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
  }
}

TEST_F(CodexThreadTest, CommandOutputIsReportedAsItsLastBytes) {
  std::vector<json> stream{
      receive, reply({{"turn", {{"id", "turn-1"}}}}), notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
      notify(
          "item/started",
          {{"item", {{"id", "cmd-1"}, {"type", "commandExecution"}, {"command", "make"}, {"status", "inProgress"}}}})};
  for (int i = 0; i < 10; ++i) {
    stream.push_back(notify("item/commandExecution/outputDelta",
                            {{"itemId", "cmd-1"}, {"delta", std::string(1'000, static_cast<char>('a' + i))}}));
  }
  stream.push_back(read_all);
  record(steps(handshake(), stream));
  const auto thread = add_thread();
  send_message(thread);
  // Output is reported in timed bursts: wait for the burst that holds the last delta.
  const auto last_delta = std::string(1'000, 'j');
  ASSERT_TRUE(eventually([&] {
    const auto progress = events_of(thread.id, CanonicalEventKind::ToolProgress);
    return !progress.empty() && progress.back().payload["outputTail"].get<std::string>().ends_with(last_delta);
  }));
  const auto progress = events_of(thread.id, CanonicalEventKind::ToolProgress).back();
  EXPECT_EQ(progress.title, "Command output");
  EXPECT_EQ(progress.status, "running");
  EXPECT_EQ(progress.item_id, "cmd-1");
  EXPECT_EQ(progress.turn_id, "turn-1");
  const std::string tail = progress.payload["outputTail"];
  EXPECT_LE(tail.size(), 8'192U);
  EXPECT_EQ(events_of(thread.id, CanonicalEventKind::ToolStarted).size(), 1U);
}

TEST_F(CodexThreadTest, SettingsApplyToLaterTurnsAndReloadAcknowledgesAndEnds) {
  record(steps(handshake(), {receive, receive, read_all}));
  const auto thread = add_thread();
  auto sender = ensure(thread);
  sender.send(runtime_command::UpdateSettings{"high", "gpt-5", threads::ThreadPermissionMode::yolo});
  sender.send(runtime_command::SendMessage{"Go", std::nullopt, "gpt-5", {}});
  sender.send(runtime_command::SendMessage{"Explain", std::nullopt, std::nullopt, std::uint8_t{1}});
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 5; }));
  const auto read = inputs();
  EXPECT_EQ(read[3]["params"]["approvalPolicy"], "never");
  EXPECT_EQ(read[3]["params"]["sandboxPolicy"]["networkAccess"], true);
  EXPECT_EQ(read[3]["params"]["model"], "gpt-5");
  EXPECT_FALSE(read[3]["params"].contains("effort"));  // each message brings its own
  EXPECT_EQ(read[4]["params"]["sandboxPolicy"], (json{{"type", "readOnly"}}));

  auto acknowledgement = std::make_shared<std::promise<void>>();
  auto acknowledged = acknowledgement->get_future();
  sender.send(runtime_command::ReloadCapabilities{acknowledgement});
  EXPECT_EQ(acknowledged.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return services_.live->count() == 0; }));
  EXPECT_TRUE(process_gone(starts()[0]["pid"].get<int>()));
}

TEST_F(CodexThreadTest, RejectedOperationsAndCodexErrorsFailTheThread) {
  const std::vector<std::pair<json, std::string>> cases{
      {{{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"error", {{"code", -32600}, {"message", "no"}}}}}},
       "Codex rejected the thread operation."},
      {notify("error", {{"message", "model overloaded"}}), "The Codex thread failed."},
  };
  for (const auto& [answer, error] : cases) {
    SCOPED_TRACE(error);
    record(steps(handshake(), {receive, answer, read_all}));
    const auto thread = add_thread();
    send_message(thread);
    ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnFailed).empty(); }));
    EXPECT_EQ(load(thread.id).error, error);
  }
}

TEST_F(CodexThreadTest, TwoMessagesAtOnceStartOneRuntimeAndReachIt) {
  // No turn is ever named, so the second message is not discarded as busy.
  record(steps(handshake(), {receive, receive, read_all}));
  const auto thread = add_thread();
  std::thread first([&] { send_message(thread, "from one"); });
  std::thread second([&] { send_message(thread, "from two"); });
  first.join();
  second.join();
  ASSERT_TRUE(eventually([&] { return inputs().size() >= 5; }));
  EXPECT_EQ(starts().size(), 1U);
  std::vector<std::string> texts;
  for (const auto& input : inputs()) {
    if (input.is_object() && input.value("method", "") == "turn/start") {
      texts.push_back(input["params"]["input"][0]["text"]);
    }
  }
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"from one", "from two"}));
}

TEST_F(CodexThreadTest, ShutdownStopsEveryRuntimeAndEndsEveryChild) {
  record(steps(handshake(), {read_all}));
  const auto one = add_thread();
  const auto two = add_thread();
  send_message(one);
  send_message(two);
  ASSERT_TRUE(eventually(
      [&] { return has_status(one.id, ThreadStatus::running) && has_status(two.id, ThreadStatus::running); }));
  EXPECT_EQ(services_.live->count(), 2U);
  shut_down_thread_runtimes(services_, std::chrono::seconds(30));
  EXPECT_EQ(services_.live->count(), 0U);
  EXPECT_TRUE(services_.registry.entries.empty());
  for (const auto& start : starts()) EXPECT_TRUE(process_gone(start["pid"].get<int>()));
}

// A Codex that never answers its handshake holds the runtime in a wait that
// no command reaches: shutdown ends the child, which ends the wait, and the
// thread is not failed for it.
TEST_F(CodexThreadTest, ShutdownEndsAHandshakeThatCodexNeverAnswers) {
  record({receive, {{"sleepMs", 600'000}}});
  const auto thread = add_thread();
  send_message(thread);
  ASSERT_TRUE(eventually([&] { return !inputs().empty(); }));
  shut_down_thread_runtimes(services_, std::chrono::milliseconds(0));
  EXPECT_EQ(services_.live->count(), 0U);
  EXPECT_EQ(runtime_thread_names(), std::vector<std::string>{});
  EXPECT_TRUE(process_gone(starts()[0]["pid"].get<int>()));
  EXPECT_NE(load(thread.id).status, ThreadStatus::failed);
  EXPECT_TRUE(events_of(thread.id, CanonicalEventKind::TurnFailed).empty());
}

TEST_F(CodexThreadTest, PreparationFailuresNameTheirCause) {
  struct Case {
    std::string name;
    std::function<void(threads::WorkspaceThread&)> before;
    std::function<void(const threads::WorkspaceThread&)> after;
    agents::AgentKind kind = agents::AgentKind::Codex;
    std::string error;
  };
  const std::vector<Case> cases{
      {"tmp is a link",
       {},
       [](const threads::WorkspaceThread& t) {
         const auto runtime = fs::path(t.worktree_path).parent_path() / "runtime";
         fs::create_directories(runtime);
         fs::create_directory_symlink(fs::temp_directory_path(), runtime / "tmp");
       },
       agents::AgentKind::Codex,
       "The isolated thread runtime is unavailable."},
      {"branch part with a full stop",
       [](threads::WorkspaceThread& t) { t.branch_name = "brindlemoor/a.b/codex"; },
       {},
       agents::AgentKind::Codex,
       "The isolated thread Git metadata is unavailable."},
      {"detached HEAD",
       {},
       [this](const threads::WorkspaceThread& t) { git_.setup(t.worktree_path, "git checkout -q --detach"); },
       agents::AgentKind::Codex,
       "The isolated thread Git metadata is unavailable."},
      {"missing worktree",
       {},
       [](const threads::WorkspaceThread& t) { fs::remove_all(t.worktree_path); },
       agents::AgentKind::Codex,
       "The isolated thread worktree is unavailable."},
      {"aider", {}, {}, agents::AgentKind::Aider, "This agent does not support workspace threads yet."},
      {"gemini", {}, {}, agents::AgentKind::Gemini, "This agent does not support workspace threads yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto thread = add_thread([&](threads::WorkspaceThread& t) {
      t.provider = c.kind;
      if (c.before) c.before(t);
    });
    if (c.after) c.after(thread);
    send_message(thread);
    ASSERT_TRUE(eventually([&] { return !events_of(thread.id, CanonicalEventKind::TurnFailed).empty(); }));
    EXPECT_EQ(load(thread.id).status, ThreadStatus::failed);
    EXPECT_EQ(load(thread.id).error, c.error);
    const auto failed = events_of(thread.id, CanonicalEventKind::TurnFailed);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].title, "Thread failed");
  }
  EXPECT_TRUE(starts().empty());
}

}  // namespace
}  // namespace brindlemoor::thread_runtime::test

namespace brindlemoor::thread_runtime::test {
namespace {

TEST_F(CodexThreadTest, ClientRefusesAMessageLongerThanTheLineLimit) {
  std::signal(SIGPIPE, SIG_IGN);
  record({receive, read_all});
  auto child = spawn_codex_app_server(codex(), repo_, std::nullopt);
  ASSERT_TRUE(child);
  json longest = {{"jsonrpc", "2.0"}, {"method", "x"}, {"params", ""}};
  longest["params"] = std::string(codex_message_byte_limit - longest.dump().size(), 'p');
  json over = longest;
  over["params"] = longest["params"].get<std::string>() + "p";
  EXPECT_EQ(codex_write_message(**child, over).error(), CodexWriteFailure::too_long);
  EXPECT_TRUE(codex_write_message(**child, longest));
  ASSERT_TRUE(eventually([&] { return !inputs().empty(); }));
  EXPECT_EQ(inputs()[0], longest);
  (*child)->stop();
  EXPECT_EQ(codex_write_message(**child, longest).error(), CodexWriteFailure::input_closed);
  EXPECT_FALSE(spawn_codex_app_server(repo_ / "README.md.sh", repo_, std::nullopt));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime::test
