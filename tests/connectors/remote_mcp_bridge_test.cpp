// The shared bridge loop as a second bridge would run it: its own sentences
// and statuses, a message it answers itself, and replies it amends.

#include "connectors/remote_plugins/remote_mcp_bridge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "connectors/remote_plugins/provider_reply.hpp"
#include "fixtures/fake_plugin_provider.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"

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
    auto client = http_client::HttpClient::create({.protocol = "https",
                                                   .timeout = std::chrono::seconds(30),
                                                   .ca_file = certificate.pem,
                                                   .max_body_bytes = provider_reply_read_limit});
    auto ended = run_remote_mcp_bridge(in, out, *client, sentences, hooks);
    ::close(in);
    ::close(out);
    std::ostringstream written;
    written << std::ifstream(dir / "out").rdbuf();
    return {ended, written.str()};
  }
  std::expected<RemoteMcpAccess, std::string> access() const { return RemoteMcpAccess{provider.endpoint(), "token-1"}; }

  testing::TempDir dir;
  testing::TestCertificate certificate{dir.path()};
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

}  // namespace
}  // namespace brindlemoor::connectors
