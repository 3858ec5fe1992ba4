// The shared bridge loop as a second bridge would run it: its own sentences
// and statuses, a message it answers itself, and replies it amends.

#include "connectors/remote_plugins/remote_mcp_bridge.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "connectors/remote_plugins/provider_reply.hpp"
#include "fixtures/fake_plugin_provider.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/process_test_support.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

class RemoteMcpBridgeLoop : public ::testing::Test {
 protected:
  // The loop's end and the lines it wrote for `input`.
  std::pair<std::optional<std::string>, std::string> run(const std::string& input, const RemoteMcpBridgeHooks& hooks) {
    std::ofstream(dir / "in", std::ios::binary) << input;
    const int in = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto ended = run_remote_mcp_bridge(in, out, sentences, hooks);
    ::close(in);
    ::close(out);
    std::ostringstream written;
    written << std::ifstream(dir / "out").rdbuf();
    return {ended, written.str()};
  }
  std::expected<RemoteMcpAccess, std::string> access() const { return RemoteMcpAccess{provider.endpoint(), "token-1"}; }

  testing::TempDir dir;
  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  testing::FakePluginProvider provider{certificate};
  RemoteMcpSentences sentences = [] {
    RemoteMcpSentences own = remote_plugin_mcp_sentences();
    own.refused_statuses = {{401, "Expired."}, {403, "Denied."}, {429, "Slow down."}};
    own.request_failed = "Failed.";
    return own;
  }();
};

TEST_F(RemoteMcpBridgeLoop, RunsTheHooksAndSentencesOfTheBridgeThatCallsIt) {
  testing::FakeProviderSwitches switches;
  switches.mcp_body = R"({"id":{id},"jsonrpc":"2.0","result":{"tools":[{"name":"remote"}]}})";
  provider.set(switches);
  const RemoteMcpBridgeHooks hooks{
      .access = [this] { return access(); },
      .accepts_protocol_version = [](std::string_view version) { return version == "ascii"; },
      .answer_locally = [](const json& message) -> std::optional<json> {
        if (message.value("method", "") != "local") return std::nullopt;
        return json{{"answered", "here"}};
      },
      .amend_replies =
          [](const json& message, std::vector<json>& replies) {
            if (message.value("method", "") != "tools/list") return;
            for (auto& reply : replies) reply["result"]["tools"].push_back({{"name", "local"}});
          },
  };
  auto [ended, written] =
      run("{\"method\":\"local\"}\n{\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"other\"}}\n"
          "{\"id\":2,\"method\":\"tools/list\"}\n",
          hooks);
  EXPECT_EQ(ended, std::nullopt);
  EXPECT_EQ(written,
            "{\"answered\":\"here\"}\n"
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[{\"name\":\"remote\"}]}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[{\"name\":\"remote\"},{\"name\":\"local\"}]}}\n");
  const auto sent = provider.requests();
  ASSERT_EQ(sent.size(), 2U);  // the local message never left
  EXPECT_EQ(sent[1].header("MCP-Protocol-Version"), std::nullopt);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-1");

  for (const auto& [status, sentence] : sentences.refused_statuses) {
    switches.mcp_status = static_cast<int>(status);
    provider.set(switches);
    std::tie(ended, written) = run("{\"id\":\"a\",\"method\":\"x\"}\n", hooks);
    EXPECT_EQ(written, "{\"error\":{\"code\":-32000,\"message\":\"" + std::string(sentence) +
                           "\"},\"id\":\"a\",\"jsonrpc\":\"2.0\"}\n");
  }
  // A failure to obtain access is the message's failure, and the loop goes on.
  std::tie(ended, written) =
      run("{\"id\":3}\n{\"id\":4}\n",
          {.access = [] { return std::expected<RemoteMcpAccess, std::string>(std::unexpect, "No token."); }});
  EXPECT_EQ(written,
            "{\"error\":{\"code\":-32000,\"message\":\"No token.\"},\"id\":3,\"jsonrpc\":\"2.0\"}\n"
            "{\"error\":{\"code\":-32000,\"message\":\"No token.\"},\"id\":4,\"jsonrpc\":\"2.0\"}\n");
}

// Whatever the remote end answers, each request hears exactly one answer with
// its own id: the remote's when it is one well-formed answer to that id.
TEST_F(RemoteMcpBridgeLoop, AnswersEachRequestExactlyOnceWithItsOwnId) {
  struct ReplyCase {
    std::string_view kind;
    std::string body;
    int status = 200;
    bool passed_on = false;
  };
  const ReplyCase cases[] = {
      {"its answer", R"({"id":{id},"jsonrpc":"2.0","result":{"ok":true}})", 200, true},
      {"its error", R"({"error":{"code":-32602,"message":"No."},"id":{id},"jsonrpc":"2.0"})", 200, true},
      {"another id", R"({"id":99,"jsonrpc":"2.0","result":{}})"},
      {"the id as text", R"({"id":"7","jsonrpc":"2.0","result":{}})"},
      {"a bare object", R"({"ok":true})"},
      {"no version", R"({"id":{id},"result":{}})"},
      {"a number", "42"},
      {"an array", R"([{"id":{id},"jsonrpc":"2.0","result":{}}])"},
      {"two answers", "data: {\"id\":{id},\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"
                      "data: {\"id\":{id},\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"},
      {"both result and error", R"({"error":{"code":1,"message":"x"},"id":{id},"jsonrpc":"2.0","result":{}})"},
      {"an error without a code", R"({"error":{"message":"x"},"id":{id},"jsonrpc":"2.0"})"},
      {"an empty 200", ""},
      {"a 202", "", 202},
      {"a 204", "", 204},
  };
  const RemoteMcpBridgeHooks hooks{.access = [this] { return access(); }};
  testing::FakeProviderSwitches switches;
  for (const auto& c : cases) {
    switches.mcp_body = c.body;
    switches.mcp_status = c.status;
    switches.mcp_content_type = c.body.starts_with("data:") ? "text/event-stream" : "application/json";
    provider.set(switches);
    const auto [ended, written] = run("{\"id\":7,\"jsonrpc\":\"2.0\",\"method\":\"tools/list\"}\n", hooks);
    EXPECT_EQ(ended, std::nullopt);
    std::string expected = c.passed_on ? c.body : std::string(R"({"error":{"code":-32000,"message":")") +
                                                      std::string(sentences.invalid_response) +
                                                      R"("},"id":7,"jsonrpc":"2.0"})";
    if (const auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, "7");
    EXPECT_EQ(written, expected + "\n") << c.kind;
  }
}

// The agent's end of a relay run over pipes: lines go in as the agent writes
// them, and each answer is read as it comes.
class AgentPipes {
 public:
  AgentPipes() {
    EXPECT_EQ(::pipe2(input_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output_, O_CLOEXEC), 0);
  }
  ~AgentPipes() {
    for (int fd : {input_[0], input_[1], output_[0], output_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  AgentPipes(const AgentPipes&) = delete;
  AgentPipes& operator=(const AgentPipes&) = delete;

  int relay_input() const { return input_[0]; }
  int relay_output() const { return output_[1]; }
  void relay_ended() { close_end(output_[1]); }

  void send(std::string_view line) {
    const std::string bytes = std::string(line) + "\n";
    EXPECT_EQ(::write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() { close_end(input_[1]); }

  // The next line, without its feed; empty at the end of the output. A
  // guard of thirty seconds on each read only keeps a relay that never
  // answers from hanging the suite.
  std::string next_line() {
    while (true) {
      if (const auto feed = unread_.find('\n'); feed != std::string::npos) {
        std::string line = unread_.substr(0, feed);
        unread_.erase(0, feed + 1);
        return line;
      }
      pollfd ready{.fd = output_[0], .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 30'000) != 1) return {};
      char buffer[4096];
      const ssize_t got = ::read(output_[0], buffer, sizeof buffer);
      if (got <= 0) return {};
      unread_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  static void close_end(int& fd) {
    ::close(fd);
    fd = -1;
  }

  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::string unread_;
};

TEST_F(RemoteMcpBridgeLoop, AHeldCallHoldsNeitherPingNorTheNextCallAndACancelledOneIsNeverAnswered) {
  testing::FakeProviderSwitches switches;
  switches.mcp_body = R"({"id":{id},"jsonrpc":"2.0","result":{}})";
  switches.held_tool = "slow";
  switches.accepts_notifications = true;
  provider.set(switches);
  AgentPipes agent;
  std::optional<std::string> ended = "not run";
  std::thread relay([&] {
    ended = run_remote_mcp_bridge(agent.relay_input(), agent.relay_output(), sentences,
                                  {.access = [this] { return access(); }});
    agent.relay_ended();
  });
  const auto answered = [](int id) { return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})"; };

  agent.send(R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"slow"}})");
  provider.wait_until_held();
  agent.send(R"({"id":2,"jsonrpc":"2.0","method":"ping"})");
  EXPECT_EQ(agent.next_line(), answered(2));
  agent.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"Stop."}})");
  agent.send(R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"name":"quick"}})");
  EXPECT_EQ(agent.next_line(), answered(3));

  // Whether the held call was cut off or its answer came, the agent never hears of it.
  provider.release();
  agent.end_input();
  relay.join();
  EXPECT_EQ(agent.next_line(), "");
  EXPECT_EQ(ended, std::nullopt);
  // The remote end was told of the cancellation as well.
  const auto sent = provider.requests();
  EXPECT_TRUE(std::ranges::any_of(
      sent, [](const auto& request) { return request.body.find("notifications/cancelled") != std::string::npos; }));
}

TEST_F(RemoteMcpBridgeLoop, ARequestUnderTheIdOfAHeldOneIsRefusedAndTheHeldOneStillAnswered) {
  testing::FakeProviderSwitches switches;
  switches.mcp_body = R"({"id":{id},"jsonrpc":"2.0","result":{}})";
  switches.held_tool = "slow";
  provider.set(switches);
  AgentPipes agent;
  std::thread relay([&] {
    EXPECT_EQ(run_remote_mcp_bridge(agent.relay_input(), agent.relay_output(), sentences,
                                    {.access = [this] { return access(); }}),
              std::nullopt);
    agent.relay_ended();
  });
  agent.send(R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"slow"}})");
  provider.wait_until_held();
  agent.send(R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"quick"}})");
  EXPECT_EQ(agent.next_line(), R"({"error":{"code":-32600,"message":"A request with this id is still under way."},)"
                               R"("id":1,"jsonrpc":"2.0"})");
  provider.release();
  EXPECT_EQ(agent.next_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  agent.end_input();
  relay.join();
  EXPECT_EQ(agent.next_line(), "");
  EXPECT_EQ(provider.requests().size(), 1U) << "the refused request never left";
}

}  // namespace
}  // namespace brindlemoor::connectors
