// The Codex client against the fake agent started as `codex`.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "agents/codex/codex_app_server.hpp"
#include "agents/codex/codex_app_server_messages.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class CodexAppServerTest : public ::testing::Test {
 protected:
  CodexAppServerTest() {
    std::signal(SIGPIPE, SIG_IGN);
    testing::install_fake_agents(dir / "bin", {"codex"});
  }

  std::unique_ptr<CodexAppServer> start(const json& steps, CodexClientOptions options = {.turn_events = true}) {
    std::ofstream(dir / "recording.json") << json{{"codex", steps}}.dump();
    CodexServerLaunch launch;
    launch.program = dir / "bin" / "codex";
    launch.arguments = {"app-server"};
    launch.folder = dir.path();
    launch.environment = {{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()},
                          {"FAKE_AGENT_RECORDING", (dir / "recording.json").string()}};
    auto server = CodexAppServer::start(launch, options);
    EXPECT_TRUE(server);
    return server ? std::move(*server) : nullptr;
  }

  std::vector<json> inputs() const {
    std::vector<json> read;
    for (const auto& line : testing::read_fake_agent_log(dir / "log.jsonl")) {
      if (line.contains("input") && line["input"].is_object()) read.push_back(line["input"]);
    }
    return read;
  }

  // Everything the channel held until it closed.
  static std::vector<CodexMessage> drain(CodexAppServer& server) {
    std::vector<CodexMessage> messages;
    for (;;) {
      auto received = server.messages().receive_for(60s);
      if (!received.item) break;
      messages.push_back(std::move(*received.item));
    }
    return messages;
  }

  static CodexAppServer::Clock::time_point soon() { return CodexAppServer::Clock::now() + 60s; }

  testing::TempDir dir;
};

// Answers find their call by their integer id, past a look-alike; the
// notifications and the lines that are no JSON go to the turn events in the
// order they came.
TEST_F(CodexAppServerTest, AnswersReachTheirCallsAndTheRestTheTurnEvents) {
  const json steps = {
      {{"receive", true}},
      {{"stdout", "{\"jsonrpc\":\"2.0\",\"id\":1.0,\"result\":{\"lookAlike\":true}}\n"}},
      {{"send", {{"jsonrpc", "2.0"}, {"method", "turn/started"}, {"params", {{"turn", {{"id", "t1"}}}}}}}},
      {{"stdout", "not json\n"}},
      {{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"result", {{"userAgent", "fake"}}}}}},
      {{"receive", true}},
      {{"receive", true}},
      {{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"error", {{"code", -32600}, {"message", "no"}}}}}},
      {{"readAll", true}},
  };
  auto server = start(steps);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->initialize(soon()), json({{"userAgent", "fake"}}));
  EXPECT_EQ(server->start_thread(json::object(), soon()).error(), CodexCallFailure::error_answer);
  // Greeted once: a second call answers from the first.
  EXPECT_EQ(server->initialize(soon()), json({{"userAgent", "fake"}}));
  server->stop();

  const auto read = inputs();
  ASSERT_EQ(read.size(), 3U);
  EXPECT_EQ(read[0], codex_initialize(1));
  EXPECT_EQ(read[1], codex_initialized_notification());
  EXPECT_EQ(read[2], codex_request(2, "thread/start", json::object()));

  const auto messages = drain(*server);
  ASSERT_EQ(messages.size(), 2U);
  const auto* started = std::get_if<agent_output::ProviderEvent>(&messages[0]);
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(std::holds_alternative<agent_output::provider::TurnStarted>(*started));
  EXPECT_EQ(std::get<CodexLineFailure>(messages[1]), CodexLineFailure::unreadable);
}

// The server is gone without an answer: each way its output can end ends
// the wait at once, also when a descendant it left still holds the output
// open, and a line past the limit ends the output.
TEST_F(CodexAppServerTest, AWaitEndsWithTheServerOrItsOutput) {
  struct Case {
    const char* name;
    json steps;
    std::optional<CodexLineFailure> last;
  };
  const Case cases[] = {
      {"exits", {{{"receive", true}}, {{"exit", 0}}}, std::nullopt},
      {"exits leaving a holder of its output",
       {{{"receive", true}}, {{"run", {"sh", "-c", "sleep 600 &"}}}, {{"exit", 0}}},
       std::nullopt},
      {"writes a line past the limit",
       {{{"receive", true}}, {{"stdout", std::string(codex_message_byte_limit + 1, 'x') + "\n"}}, {{"readAll", true}}},
       CodexLineFailure::line_too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = start(c.steps);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->initialize(CodexAppServer::Clock::now() + 10min).error(), CodexCallFailure::ended);
    const auto messages = drain(*server);
    if (c.last) {
      ASSERT_EQ(messages.size(), 1U);
      EXPECT_EQ(std::get<CodexLineFailure>(messages.back()), *c.last);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    EXPECT_TRUE(server->messages().try_receive().closed);
    server->stop();
  }
}

// The model probe's notification has its method and params alone; without
// turn events nothing is kept.
TEST_F(CodexAppServerTest, TheBareGreetingKeepsNoEvents) {
  const json steps = {
      {{"receive", true}},
      {{"send", {{"jsonrpc", "2.0"}, {"method", "turn/started"}, {"params", json::object()}}}},
      {{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"result", json::object()}}}},
      {{"receive", true}},
      {{"readAll", true}},
  };
  auto server = start(steps, {.bare_initialized_notification = true});
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->initialize(soon()));
  // Nothing answers the notification: the stop, which ends the server at
  // once, waits until the server has read it.
  ASSERT_TRUE(testing::eventually([&] { return inputs().size() == 2U; }));
  server->stop();
  const auto read = inputs();
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[1], (json{{"method", "initialized"}, {"params", json::object()}}));
  EXPECT_TRUE(drain(*server).empty());
}

}  // namespace
}  // namespace brindlemoor::agents
