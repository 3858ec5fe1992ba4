#include "app/modes/tool_bridge.hpp"

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlemoor::app {
namespace {

using namespace std::string_literals;

constexpr std::string_view bridge_token = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// A personal-agent tool server on a free loopback port that answers every
// call with the reply it was given and remembers what it received.
class ToolServer {
 public:
  ToolServer() {
    server_.Post("/tool", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      authorization_ = request.get_header_value("Authorization");
      content_type_ = request.get_header_value("Content-Type");
      body_ = request.body;
      response.status = status_;
      response.set_content(reply_, "text/plain; charset=UTF-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ToolServer() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
  void reply_with(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
  }
  std::string authorization() const {
    std::lock_guard lock(mutex_);
    return authorization_;
  }
  std::string content_type() const {
    std::lock_guard lock(mutex_);
    return content_type_;
  }
  std::string body() const {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string reply_;
  std::string authorization_;
  std::string content_type_;
  std::string body_;
};

// A loopback port on which nothing listens: bound once by the system's
// choice, then released.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string run_bridge(std::uint16_t port, const std::string& input, std::string_view tools = "[]") {
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(run_personal_agent_tool_bridge(port, bridge_token, in, out, tools), 0);
  return out.str();
}

// A ping of exactly `length` bytes, its line feed included.
std::string ping_line_of(std::size_t length) {
  const std::string head = R"({"id":1,"method":"ping","pad":")";
  const std::string tail = "\"}\n";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

TEST(ToolBridge, AnswersTheProtocolMethodsLineByLine) {
  const std::uint16_t port = closed_port();
  const auto invalid = [](const nlohmann::json& id) {
    return nlohmann::json{{"error", {{"code", -32600}, {"message", "Invalid MCP request."}}}, {"id", id}, {"jsonrpc", "2.0"}}
               .dump() +
           "\n";
  };
  const std::string parse_error = "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"{\"id\":7,\"method\":\"ping\"}\n", "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":\"a\",\"jsonrpc\":\"2.0\",\"method\":\"resources/list\"}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"Unknown method\"},\"id\":\"a\",\"jsonrpc\":\"2.0\"}\n"},
      // Requests that are no JSON-RPC requests, and lines that are no JSON.
      {"{\"id\":2,\"method\":5}\n", invalid(2)},
      {"{\"id\":null,\"method\":\"tools/list\"}\n", invalid(nullptr)},
      {"{\"id\":{\"a\":1},\"method\":\"ping\"}\n", invalid(nullptr)},
      {"{\"id\":1.5,\"method\":\"ping\"}\n", invalid(nullptr)},
      {"[{\"id\":1,\"method\":\"ping\"}]\n", invalid(nullptr)},
      {"ping\n", parse_error},
      {"{\"id\":5,\"method\":\"ping\",\"x\":\"\xff\"}\n", parse_error},
      {"{\"id\":3,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n",
       "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"protocolVersion\":\"2025-06-18\","
       "\"serverInfo\":{\"name\":\"brindlemoor_agents\",\"version\":\"1\"}}}\n"},
      {"{\"id\":4,\"method\":\"initialize\"}\n",
       "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"protocolVersion\":\"2024-11-05\","
       "\"serverInfo\":{\"name\":\"brindlemoor_agents\",\"version\":\"1\"}}}\n"},
      // Never answered: notifications, a client's answers, blank lines.
      {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n", ""},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{}}\n", ""},
      {"\n\n", ""},
      // White space around the object is allowed; a last line needs no line feed.
      {" \t{\"id\":6,\"method\":\"ping\"}\r\n{\"id\":8,\"method\":\"ping\"}",
       "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":8,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_bridge(port, c.input), c.output) << c.input;
}

TEST(ToolBridge, ListsTheToolsItWasGivenWithMembersInNameOrder) {
  EXPECT_EQ(run_bridge(closed_port(), "{\"id\":1,\"method\":\"tools/list\"}\n",
                       R"([{"name":"remember","description":"Keeps a note.","inputSchema":{"type":"object"}}])"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[{\"description\":\"Keeps a note. Its arguments may take "
            "at most 64000 bytes of JSON.\",\"inputSchema\":{\"type\":\"object\"},\"name\":\"remember\"}]}}\n");
}

TEST(ToolBridge, ListsOnlyTheDefinitionsThatNameATool) {
  EXPECT_EQ(run_bridge(closed_port(), "{\"id\":1,\"method\":\"tools/list\"}\n",
                       R"([3,{"name":7},{"description":"Nameless."},{"name":"read_memory","inputSchema":{}}])"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[{\"description\":\"Its arguments may take at most 64000 "
            "bytes of JSON.\",\"inputSchema\":{},\"name\":\"read_memory\"}]}}\n");
}

TEST(ToolBridge, TurnsTheToolServersReplyIntoAToolResult) {
  ToolServer server;
  const std::string ended =
      "{\"content\":[{\"text\":\"The agent tools connection ended.\",\"type\":\"text\"}],"
      "\"isError\":true}";
  struct Case {
    int status;
    std::string reply;
    std::string result;
  };
  const Case cases[] = {
      {200, R"({"ok":true,"value":{"a":1}})", R"({"content":[{"text":"{\"a\":1}","type":"text"}]})"},
      {200, R"({"ok":true})", R"({"content":[{"text":"null","type":"text"}]})"},
      {200, R"({"error":"Choose another agent.","ok":false})",
       R"({"content":[{"text":"Choose another agent.","type":"text"}],"isError":true})"},
      // The reply is read whatever the status.
      {500, R"({"error":"Unknown agent tool.","ok":false})",
       R"({"content":[{"text":"Unknown agent tool.","type":"text"}],"isError":true})"},
      {200, R"({"ok":"yes","value":1})", ended},
      {200, R"({"ok":false,"error":3})", ended},
      {200, R"([true])", ended},
      {403, "Unauthorized", ended},
  };
  for (const auto& c : cases) {
    server.reply_with(c.status, c.reply);
    EXPECT_EQ(run_bridge(server.port(),
                         "{\"id\":9,\"method\":\"tools/call\",\"params\":{\"name\":\"remember\",\"arguments\":"
                         "{\"text\":\"caf\xc3\xa9\"}}}\n"),
              "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":" + c.result + "}\n")
        << c.reply;
  }
  EXPECT_EQ(server.authorization(), "Bearer " + std::string(bridge_token));
  EXPECT_EQ(server.content_type(), "application/json");
  EXPECT_EQ(server.body(), "{\"arguments\":{\"text\":\"caf\xc3\xa9\"},\"name\":\"remember\"}");

  server.reply_with(200, R"({"ok":true,"value":[]})");
  run_bridge(server.port(), "{\"id\":1,\"method\":\"tools/call\"}\n");
  EXPECT_EQ(server.body(), "null");
}

TEST(ToolBridge, ACallToAToolServerThatIsGoneIsAToolError) {
  EXPECT_EQ(run_bridge(closed_port(), "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_agents\"}}\n"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"The agent tools connection "
            "ended.\",\"type\":\"text\"}],\"isError\":true}}\n");
}

TEST(ToolBridge, ACallOverTheArgumentLimitIsAnsweredWithTheLimitAndLongLinesAreRead) {
  ToolServer server;
  server.reply_with(200, R"({"ok":true})");
  const std::string tools = R"([{"name":"remember","description":"Keeps a note.","inputSchema":{"type":"object"}}])";
  const auto call = [](std::size_t argument_bytes) {
    // {"text":"…"} is 11 bytes around the text.
    const nlohmann::json params = {{"name", "remember"}, {"arguments", {{"text", std::string(argument_bytes - 11, 'x')}}}};
    return nlohmann::json{{"id", 1}, {"method", "tools/call"}, {"params", params}}.dump() + "\n";
  };
  EXPECT_EQ(run_bridge(server.port(), call(64'001), tools),
            "{\"error\":{\"code\":-32602,\"message\":\"The tool arguments exceed the limit of 64000 bytes.\"},"
            "\"id\":1,\"jsonrpc\":\"2.0\"}\n");
  EXPECT_EQ(server.body(), "");
  EXPECT_EQ(run_bridge(server.port(), call(64'000), tools),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"null\",\"type\":\"text\"}]}}\n");
  EXPECT_EQ(server.body().size(), 64'000U + R"({"arguments":,"name":"remember"})"s.size());

  const std::string listed = run_bridge(server.port(), "{\"id\":1,\"method\":\"tools/list\"}\n", tools);
  EXPECT_EQ(nlohmann::json::parse(listed)["result"]["tools"][0]["description"],
            "Keeps a note. Its arguments may take at most 64000 bytes of JSON.");

  // A line longer than the arguments' limit is still read and answered.
  const std::string pong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  EXPECT_EQ(run_bridge(server.port(), ping_line_of(64'001) + "{\"id\":1,\"method\":\"ping\"}\n"), pong + pong);
}

}  // namespace
}  // namespace brindlemoor::app
