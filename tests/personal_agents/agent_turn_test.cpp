#include "agent_turn_test_support.hpp"

#include "browser/broker/broker.hpp"
#include "capabilities/store/capability_store.hpp"
#include "fixtures/raw_http.hpp"
#include "personal_agents/turns/agent_turns.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brindlemoor::personal_agents::test {
namespace {

constexpr std::string_view ada = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";

json the_reply_steps() {
  return then(handshake(), {chunk("Hel"), json{{"sleepMs", 100}}, chunk("lo"), answer({{"stopReason", "end_turn"}}),
                            json{{"readAll", true}}});
}

TEST_F(AgentTurnTest, SendRunsOneTurnAndStreamsTheReplyUnderTheTurnId) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}, {"model", "m1"}});
  play(the_reply_steps());
  run_turn(ada);

  const auto input = runtime_input();
  ASSERT_GE(input.size(), 3u);
  EXPECT_EQ(input[0]["method"], "initialize");
  EXPECT_EQ(input[0]["id"], 1);
  EXPECT_EQ(input[0]["params"],
            json::parse(R"({"protocolVersion":1,"clientInfo":{"name":"Brindlemoor","version":"0.1.8"},
                "clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}})"));
  EXPECT_EQ(input[1]["method"], "session/new");
  const auto& params = input[1]["params"];
  EXPECT_EQ(params["cwd"], (agent_folder(ada) / "files").string());
  ASSERT_EQ(params["mcpServers"].size(), 2u);
  const auto& browser = params["mcpServers"][0];
  EXPECT_EQ(browser["name"], "brindlemoor_browser");
  EXPECT_EQ(browser["args"], json::array({"--brindlemoor-browser-mcp"}));
  std::vector<std::string> names;
  for (const auto& variable : browser["env"]) names.push_back(variable["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"BRINDLEMOOR_BROWSER_ROOT", "BRINDLEMOOR_BROWSER_SESSION",
                                             "BRINDLEMOOR_BROWSER_STATE_FILE"}));
  const auto& tools = params["mcpServers"][1];
  EXPECT_EQ(tools["name"], "brindlemoor_agents");
  EXPECT_EQ(tools["args"], json::array({"--brindlemoor-personal-agent-mcp"}));
  EXPECT_EQ(tools["env"][0]["name"], "BRINDLEMOOR_AGENT_TOOL_PORT");
  EXPECT_EQ(tools["env"][1]["name"], "BRINDLEMOOR_AGENT_TOOL_TOKEN");
  EXPECT_EQ(tools["env"][1]["value"].get<std::string>().size(), 36u);
  // The agent's model is already the runtime's: no model change.
  EXPECT_EQ(input[2]["method"], "session/prompt");
  EXPECT_EQ(input[2]["id"], 4);
  EXPECT_EQ(input[2]["params"]["sessionId"], "s1");

  const auto rows = transcript(ada);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["role"], "user");
  EXPECT_EQ(rows[0]["text"], "hello");
  EXPECT_EQ(rows[1]["role"], "assistant");
  EXPECT_EQ(rows[1]["text"], "Hello");
  std::vector<json> streamed;
  {
    std::lock_guard lock(observed_mutex);
    for (const auto& [agent, row] : observed) {
      if (row.value("streaming", false)) streamed.push_back(row);
    }
  }
  // The reply is shown at most once per flush interval: the runtime's pause
  // after "Hel" lets it show, but "lo" may come within an interval of that
  // showing (when the first chunk was read late) and the answer right after
  // it, so the last row shown may hold the first chunk alone.
  ASSERT_FALSE(streamed.empty());
  std::string shown;
  for (const auto& row : streamed) {
    EXPECT_EQ(row["id"], rows[1]["id"]);
    const auto text = row["text"].get<std::string>();
    EXPECT_TRUE(std::string_view("Hello").starts_with(text) && text.size() >= shown.size()) << text;
    shown = text;
  }
  EXPECT_TRUE(shown == "Hel" || shown == "Hello") << shown;
  EXPECT_EQ(ok({{"operation", "list"}})[0]["status"], "idle");
}

TEST_F(AgentTurnTest, AnotherModelIsChosenBeforeThePrompt) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}, {"model", "m2"}});
  auto steps = then(handshake(),
                    {answer(json::object()), receive(), chunk("ok"), answer(json::object()), json{{"readAll", true}}});
  play(steps);
  run_turn(ada);
  const auto input = runtime_input();
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input[2]["method"], "session/set_model");
  EXPECT_EQ(input[2]["params"], json({{"sessionId", "s1"}, {"modelId", "m2"}}));
  EXPECT_EQ(input[3]["method"], "session/prompt");
  EXPECT_EQ(transcript(ada).back()["text"], "ok");
}

TEST_F(AgentTurnTest, EveryFailureEndsAsAnErrorRowWithTheAgentIdle) {
  const std::string long_error(600, 'e');
  const struct {
    std::string runtime;
    json steps;
    json last;  // {role, text}
  } cases[] = {
      {"hermes", json::array({receive(), json{{"exit", 0}}}), {{"role", "error"}, {"text", runtime_exited}}},
      // The runtime's end is its exit, though a process it started keeps its output open.
      {"hermes",
       then(handshake(), {json{{"run", {"sh", "-c", "sleep 600 &"}}}, json{{"exit", 0}}}),
       {{"role", "error"}, {"text", runtime_exited}}},
      {"goose",
       then(handshake(),
            {json{{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"error", {{"code", -1}, {"message", long_error}}}}}}}),
       {{"role", "error"}, {"text", "Goose: " + long_error.substr(0, 500)}}},
      {"hermes",
       then(handshake(), {chunk(std::string(256'001, 'x')), json{{"readAll", true}}}),
       {{"role", "error"}, {"text", "The response exceeded the display limit; check the agent's files."}}},
      {"hermes",
       then(handshake(), {chunk(" \n\t"), answer(json::object()), json{{"readAll", true}}}),
       {{"role", "assistant"}, {"text", no_text_reply}}},
      {"hermes",
       then(handshake(),
            {json{{"send",
                   {{"jsonrpc", "2.0"},
                    {"id", 9},
                    {"method", "fs/read_text_file"},
                    {"params", {{"path", "/etc/hosts"}}}}}},
             receive(), chunk("read it"), json{{"send", {{"jsonrpc", "2.0"}, {"id", 4}, {"result", json::object()}}}},
             json{{"readAll", true}}}),
       {{"role", "assistant"}, {"text", "read it"}}},
  };
  for (const auto& check : cases) {
    std::filesystem::remove_all(agent_folder(ada));
    std::filesystem::remove(dir / "agent-log.jsonl");
    write_agent(ada, {{"name", "Ada"}, {"runtime", check.runtime}});
    play(check.steps);
    run_turn(ada);
    const auto rows = transcript(ada);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()["role"], check.last["role"]) << check.last;
    EXPECT_EQ(rows.back()["text"], check.last["text"]);
  }
  // The file request of the last case was refused and the turn went on.
  const auto input = runtime_input();
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input[3], json::parse(R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,
      "message":"This host capability is not available. Use the runtime's own file and terminal tools."}})"));
}

TEST_F(AgentTurnTest, AnOversizedLineEndsTheTurnWithTheReadersText) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  play(then(handshake(),
            {chunk("partial"), json{{"stdout", std::string(1'048'577, 'x') + "\n"}}, json{{"readAll", true}}}));
  run_turn(ada);
  const auto rows = transcript(ada);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()["role"], "error");
  EXPECT_EQ(rows.back()["text"], oversized_message_text);
}

TEST_F(AgentTurnTest, AnHttpPlugInNeedsARuntimeThatAttachesHttpServers) {
  const std::string plugin = "7a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
  capabilities::PluginConnection connection;
  connection.id = plugin;
  connection.plugin_id = "notes";
  connection.name = "Notes";
  connection.transport = "http";
  connection.configuration = {{"url", "https://mcp.example.test/mcp"}};
  connection.connected = true;
  connection.enabled = true;
  connection.tool_policy = "ask";
  connection.created_at = connection.updated_at = "2025-01-01T00:00:00+00:00";
  ASSERT_TRUE(capabilities::upsert_plugin_connection(*state->database, connection));
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}, {"pluginIds", {plugin}}});

  play(json::array({receive(), answer({{"protocolVersion", 1}}), json{{"readAll", true}}}));
  run_turn(ada);
  EXPECT_EQ(transcript(ada).back()["text"],
            "This runtime version cannot attach HTTP MCP connections. Update it or use a stdio connection.");

  std::filesystem::remove(dir / "agent-log.jsonl");
  play(then(handshake({{"protocolVersion", 1}, {"agentCapabilities", {{"mcpCapabilities", {{"http", true}}}}}}),
            {chunk("ok"), answer(json::object()), json{{"readAll", true}}}));
  run_turn(ada);
  const auto input = runtime_input();
  ASSERT_GE(input.size(), 2u);
  const auto& servers = input[1]["params"]["mcpServers"];
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[2]["type"], "http");
  EXPECT_EQ(servers[2]["url"], "https://mcp.example.test/mcp");
  EXPECT_EQ(servers[2]["headers"], json::array());
  EXPECT_EQ(transcript(ada).back()["text"], "ok");
}

TEST_F(AgentTurnTest, ARuntimeRemovedAfterSavingIsReported) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "goose"}});
  std::filesystem::remove(environment.bin / "goose");
  run_turn(ada);
  EXPECT_EQ(transcript(ada).back()["text"], "The selected runtime is no longer installed.");
}

// The runtime asks for permission once (request id 5), then replies.
json the_permission_steps() {
  return then(handshake(),
              {chunk("partial"),
               json{{"send",
                     {{"jsonrpc", "2.0"},
                      {"id", 5},
                      {"method", "session/request_permission"},
                      {"params",
                       {{"sessionId", "s1"},
                        {"toolCall", {{"toolCallId", "t1"}, {"title", "Run ls"}}},
                        {"options", json::array({{{"optionId", "allow"}, {"kind", "allow_once"}},
                                                 {{"optionId", "deny"}, {"kind", "reject_once"}}})}}}}}},
               receive(), chunk(" done"), json{{"send", {{"jsonrpc", "2.0"}, {"id", 4}, {"result", json::object()}}}},
               json{{"readAll", true}}});
}

TEST_F(AgentTurnTest, APermissionRequestWaitsForTheUsersAnswer) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  play(the_permission_steps());
  ASSERT_EQ(send(ada), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return ok({{"operation", "list"}})[0]["status"] == "waiting"; }));
  const auto approval = record_field(ada, [](const AgentWorkerRecord& record) { return *record.pending_approval; });
  ASSERT_TRUE(approval);
  EXPECT_EQ((*approval)["id"], "5");
  EXPECT_EQ((*approval)["title"], "Run ls");
  EXPECT_EQ((*approval)["options"].size(), 2u);

  for (const auto& [request, option] : {std::pair{"7", "allow"}, std::pair{"5", "maybe"}}) {
    EXPECT_EQ(call({{"operation", "approve"}, {"id", ada}, {"requestId", request}, {"optionId", option}}),
              failed("This approval is no longer available."));
  }
  EXPECT_EQ(call({{"operation", "approve"}, {"id", ada}, {"requestId", "5"}, {"optionId", "allow"}}),
            json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));
  const auto input = runtime_input();
  EXPECT_NE(
      std::find(
          input.begin(), input.end(),
          json::parse(R"({"jsonrpc":"2.0","id":5,"result":{"outcome":{"outcome":"selected","optionId":"allow"}}})")),
      input.end());
  EXPECT_EQ(transcript(ada).back()["text"], "partial done");
}

TEST_F(AgentTurnTest, StopWhileAnApprovalWaitsKeepsWhatWasStreamed) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  play(the_permission_steps());
  ASSERT_EQ(send(ada), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return ok({{"operation", "list"}})[0]["status"] == "waiting"; }));
  EXPECT_EQ(call({{"operation", "stop"}, {"id", ada}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));

  // The runtime is ended right after the cancelled answer and session/cancel
  // are written, so whether it read them before its end is not asked here.
  const auto rows = transcript(ada);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["role"], "assistant");
  EXPECT_EQ(rows[1]["text"], "partial");
  EXPECT_EQ(rows[2]["role"], "error");
  EXPECT_EQ(rows[2]["text"], "Stopped by you.");
}

TEST_F(AgentTurnTest, EightTurnsRunAtOnceAndNoneAfterShutdownBegan) {
  // Runtimes that never answer initialize: the turns run until stopped.
  play(json::array({receive(), json{{"readAll", true}}}));
  std::vector<std::string> ids;
  for (int agent = 0; agent < 9; ++agent) {
    ids.push_back(fmt::format("6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a{:02x}", agent));
    write_agent(ids.back(), {{"name", fmt::format("Agent {}", agent)}, {"runtime", "hermes"}});
  }
  for (int agent = 0; agent < 8; ++agent) EXPECT_EQ(send(ids[agent]), json({{"ok", nullptr}}));
  EXPECT_EQ(send(ids[3]), failed("Agent 3 is already working. Wait or stop its current turn."));
  EXPECT_EQ(send(ids[8]), failed("Eight agents are already working. Wait for one to finish."));
  EXPECT_TRUE(transcript(ids[8]).empty());

  shut_down_personal_agents(*service);
  EXPECT_EQ(send(ids[8]), failed("The agent service is shutting down."));
  for (int agent = 0; agent < 8; ++agent) {
    ASSERT_TRUE(testing::eventually([&] { return idle(ids[agent]); }));
    EXPECT_EQ(transcript(ids[agent]).back()["text"], "Stopped by you.");
  }
}

TEST_F(AgentTurnTest, AStartChecksTheMessageTheRuntimeAndTheOpeningRow) {
  // Runtimes that never answer: a started turn is stopped again at once.
  play(json::array({receive(), json{{"readAll", true}}}));
  const auto start = [&](std::string_view message) {
    auto started = start_agent_turn(*service, *state, ada, message, std::nullopt, 0);
    if (started) {
      call({{"operation", "stop"}, {"id", ada}});
      EXPECT_TRUE((*started)->wait());
    }
    return started ? std::string("started") : started.error();
  };
  const std::string refused = "Enter a message of up to 32,000 characters.";
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  EXPECT_EQ(start(std::string(32'000, 'a')), "started");
  EXPECT_EQ(start(std::string(32'001, 'a')), refused);
  EXPECT_EQ(start(" \t\u3000 "), refused);
  write_agent(ada, {{"name", "Ada"}, {"runtime", "HERMES"}});
  EXPECT_EQ(start("hello"), "Choose a supported agent runtime.");

  // The opening row cannot be written: the agent is idle right after.
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  std::filesystem::remove(agent_folder(ada) / chat_file_name);
  std::filesystem::create_directory(agent_folder(ada) / chat_file_name);
  EXPECT_NE(start("hello"), "started");
  EXPECT_TRUE(idle(ada));
}

TEST_F(AgentTurnTest, ATurnAnotherAgentAskedForOpensWithAnExchangeRow) {
  constexpr std::string_view group = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
  std::filesystem::create_directories(data / "agent-groups" / std::string(group));
  ASSERT_TRUE(platform::write_file_bytes(data / "agent-groups" / std::string(group) / "settings.json",
                                         json({{"id", group}, {"name", "Team"}}).dump()));
  play(json::array({receive(), json{{"readAll", true}}}));
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  const json sender = {{"id", "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"}, {"name", "Bo"}};
  auto started = start_agent_turn(*service, *state, ada, "Can you help?", std::string(group), 1, &sender);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(record_field(ada, [](const AgentWorkerRecord& record) { return record.requesting_agent_id.value_or(""); }),
            json(sender["id"]));
  call({{"operation", "stop"}, {"id", ada}});
  const auto outcome = (*started)->wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::unexpected(std::string(stopped_by_user)));
  EXPECT_TRUE(idle(ada));
  for (const auto& folder : {agent_folder(ada), data / "agent-groups" / std::string(group)}) {
    const auto rows = read_chat_transcript(folder / chat_file_name).value_or(std::vector<json>{});
    ASSERT_FALSE(rows.empty()) << folder;
    EXPECT_EQ(rows[0]["role"], "exchange");
    EXPECT_EQ(rows[0]["authorName"], "Bo");
    EXPECT_EQ(rows[0]["peerId"], ada);
    EXPECT_EQ(rows[0]["peerName"], "Ada");
  }
}

TEST_F(AgentTurnTest, TheSetUpMayTakeAMinuteAndTheTurnHalfAnHour) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  // A runtime that never answers initialize.
  play(json::array({receive(), json{{"readAll", true}}}));
  ASSERT_EQ(send(ada), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return runtime_read("initialize"); }));
  clock_offset = std::chrono::seconds(61);
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));
  EXPECT_EQ(transcript(ada).back()["text"], runtime_timed_out);

  // A prompt answered ten minutes after it was sent: the set-up limit no longer holds.
  clock_offset = std::chrono::seconds(0);
  const auto go = dir / "go";
  std::filesystem::create_symlink("/bin/sh", environment.bin / "sh");
  std::filesystem::create_symlink("/bin/sleep", environment.bin / "sleep");
  play(then(handshake(), {json{{"run", {"sh", "-c", "until [ -f '" + go.string() + "' ]; do sleep 0.02; done"}}},
                          chunk("late"), answer(json::object()), json{{"readAll", true}}}));
  std::filesystem::remove(dir / "agent-log.jsonl");
  ASSERT_EQ(send(ada), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return runtime_read("session/prompt"); }));
  clock_offset = std::chrono::minutes(10);
  ASSERT_TRUE(platform::write_file_bytes(go, ""));
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));
  EXPECT_EQ(transcript(ada).back()["text"], "late");
}

TEST_F(AgentTurnTest, AToolCallAndItsUpdateAreOneActivityRowOfTheTurn) {
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  play(then(
      handshake(),
      {update({{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}, {"title", "List files"}, {"status", "pending"}}),
       update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t1"}, {"status", "completed"}}), chunk("listed"),
       answer(json::object()), json{{"readAll", true}}}));
  run_turn(ada);
  const auto rows = transcript(ada);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["text"], "List files");
  EXPECT_EQ(rows[1]["tool"]["status"], "completed");
  EXPECT_EQ(rows[1]["tool"]["turnId"], rows[2]["id"]);
}

TEST_F(AgentTurnTest, TheToolsAndTheBrowserSessionLastAsLongAsTheTurn) {
  auto sessions = std::make_shared<browser::BrowserBroker>();
  auto broker = browser::start_browser_broker(sessions, data, browser::answer_without_browser_views);
  ASSERT_TRUE(broker);
  state->browser_broker = sessions;
  write_agent(ada, {{"name", "Ada"}, {"runtime", "hermes"}});
  ASSERT_TRUE(platform::write_file_bytes(agent_folder(ada) / "files" / "MEMORY.md", "# Memory\n"));
  const auto go = dir / "go";
  std::filesystem::create_symlink("/bin/sh", environment.bin / "sh");
  std::filesystem::create_symlink("/bin/sleep", environment.bin / "sleep");
  play(then(handshake(), {update({{"sessionUpdate", "tool_call"},
                                  {"toolCallId", "t1"},
                                  {"title", "Writing notes"},
                                  {"status", "in_progress"}}),
                          json{{"run", {"sh", "-c", "until [ -f '" + go.string() + "' ]; do sleep 0.02; done"}}},
                          chunk("noted"), answer(json::object()), json{{"readAll", true}}}));
  ASSERT_EQ(send(ada), json({{"ok", nullptr}}));
  ASSERT_TRUE(testing::eventually([&] { return runtime_read("session/prompt"); }));
  // The unfinished tool call names what the agent is doing.
  ASSERT_TRUE(testing::eventually([&] {
    return record_field(ada, [](const AgentWorkerRecord& record) { return record.progress.value("label", ""); }) ==
           json("Writing notes");
  }));

  const auto session_text =
      record_field(ada, [](const AgentWorkerRecord& record) { return record.browser_session_id.value_or(""); });
  ASSERT_TRUE(session_text);
  const auto session = browser::parse_broker_session_id(session_text->get<std::string>());
  ASSERT_TRUE(session);
  const auto registered = browser::find_broker_browser_session(*sessions, *session);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->root, std::filesystem::canonical(agent_folder(ada) / "files"));
  EXPECT_TRUE(registered->persistent);

  json tools;
  for (const auto& message : runtime_input()) {
    if (message.value("method", "") == "session/new") tools = message["params"]["mcpServers"][1]["env"];
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(tools[0]["value"].get<std::string>()));
  const auto remember = [&] {
    return testing::raw_exchange(
        port, testing::RawRequest{.method = "POST",
                                  .target = "/tool",
                                  .headers = {{"Authorization", "Bearer " + tools[1]["value"].get<std::string>()}},
                                  .body = R"({"name":"remember","arguments":{"note":"likes tea"}})",
                                  .declared_length = std::nullopt});
  };
  EXPECT_EQ(remember().status, 200);
  EXPECT_EQ(platform::read_file_bytes(agent_folder(ada) / "files" / "MEMORY.md"), "# Memory\n\n- likes tea\n");

  ASSERT_TRUE(platform::write_file_bytes(go, ""));
  ASSERT_TRUE(testing::eventually([&] { return idle(ada); }));
  EXPECT_FALSE(browser::find_broker_browser_session(*sessions, *session));
  EXPECT_NE(remember().status, 200);
  EXPECT_EQ(transcript(ada).back()["text"], "noted");
}

}  // namespace
}  // namespace brindlemoor::personal_agents::test
