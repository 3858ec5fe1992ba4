// The real binary as an agent starts it, `--brindlemoor-browser-mcp`, fed
// request lines on its standard input, with a fake browser broker on
// loopback where a case needs one.

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The tool server with its own environment: this process's, less any
// browser binding it may have, plus `environment`.
class ToolServerProcess {
 public:
  explicit ToolServerProcess(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with("BRINDLEMOOR_BROWSER_")) env_text.emplace_back(*entry);
    }
    for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = BM_BINARY;
    std::string option = "--brindlemoor-browser-mcp";
    char* argv[] = {program.data(), option.data(), nullptr};

    int in[2];
    int out[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (posix_spawn(&pid_, BM_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
  }
  ~ToolServerProcess() {
    close_input();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
    if (errors_ >= 0) close(errors_);
  }
  ToolServerProcess(const ToolServerProcess&) = delete;
  ToolServerProcess& operator=(const ToolServerProcess&) = delete;

  // Writes the text as it stands: a request line brings its own line feed.
  void write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(input_, text.data(), text.size());
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  void send(std::string_view line) { write(std::string(line) + "\n"); }

  // The next answer line, without its line feed; none at the end of the
  // output or when nothing came for a minute.
  std::optional<std::string> answer() {
    while (true) {
      if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed);
        pending_.erase(0, feed + 1);
        return line;
      }
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, 60'000) <= 0) return std::nullopt;
      char buffer[65536];
      const ssize_t got = ::read(output_, buffer, sizeof(buffer));
      if (got <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  json call(std::string_view line) {
    send(line);
    const auto text = answer();
    if (!text) return json("no answer");
    return json::parse(*text);
  }

  // Ends the input and gives every answer line still to come; the server
  // must then exit with status 0 and nothing on its standard error.
  std::vector<std::string> finish() {
    close_input();
    std::vector<std::string> lines;
    while (auto line = answer()) lines.push_back(*line);
    EXPECT_EQ(pending_, "") << "output without a line feed";
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string errors;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(errors_, buffer, sizeof(buffer))) > 0) errors.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(errors, "");
    return lines;
  }

 private:
  void close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pending_;
};

std::string tool_call(int id, std::string_view name, const json& arguments) {
  return json{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}}
      .dump();
}

json error_answer(const json& id, int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

json text_answer(int id, std::string_view text) {
  return {{"id", id},
          {"jsonrpc", "2.0"},
          {"result", {{"content", json::array({{{"text", text}, {"type", "text"}}})}, {"isError", false}}}};
}

TEST(BrowserToolServer, AnswersWellFormedRequestsOnlyAndEchoesEveryIdAsSent) {
  ToolServerProcess server({});
  const std::string two_byte_id = "\"" + [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
    return text;
  }() + "\"";
  const std::string id_256 = "\"" + std::string(256, 'i') + "\"";
  const std::string id_257 = "\"" + std::string(257, 'i') + "\"";
  const std::pair<std::string, std::optional<std::string>> exchanges[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {"", std::nullopt},
      // A line that is no request is answered as JSON-RPC answers it, with
      // a null id where the line has no usable one.
      {"[]", R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      {"ping", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xFF\",\"method\":\"ping\"}",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":null,"jsonrpc":"2.0"})"},
      // A client's answer is not a request to answer.
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping","foo":0})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":2,"id":5,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":5,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":6,"method":7})",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Unsupported MCP method."},"id":7,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + id_256 + "}",
       R"({"id":)" + id_256 + R"(,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + two_byte_id + "}",
       R"({"id":)" + two_byte_id + R"(,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + id_257 + "}",
       R"({"error":{"code":-32600,"message":"Invalid MCP request."},"id":)" + id_257 + R"(,"jsonrpc":"2.0"})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"ping\"}\r\r", R"({"id":8,"jsonrpc":"2.0","result":{}})"},
      // Over the line limit: dropped whole, and the next line is read afresh.
      {R"({"jsonrpc":"2.0","id":9,"method":"ping","params":")" + std::string(2 * 1024 * 1024, 'p') + R"("})",
       std::nullopt},
      {R"({"jsonrpc":"2.0","id":10,"method":"ping","params":")" + std::string(1'048'576 - 54, 'p') + R"("})",
       R"({"id":10,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":11,"method":"ping","params":")" + std::string(1'048'576 - 53, 'p') + R"("})",
       std::nullopt},
  };
  std::vector<std::string> expected;
  // The whole input goes in from another thread while the answers come out.
  std::thread writer([&] {
    for (const auto& [line, answer] : exchanges) server.send(line);
    server.write(R"({"jsonrpc":"2.0","id":12,"method":"ping"})");  // the last line has no line feed
  });
  for (const auto& [line, answer] : exchanges) {
    if (answer) expected.push_back(*answer);
  }
  expected.emplace_back(R"({"id":12,"jsonrpc":"2.0","result":{}})");
  writer.join();
  EXPECT_EQ(server.finish(), expected);
}

TEST(BrowserToolServer, StartsAndListsItsToolsWithNoBrokerAnywhere) {
  ToolServerProcess server({});
  const json initialized = server.call(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"codex","version":"1"}}})");
  ASSERT_TRUE(initialized.contains("result")) << initialized;
  const json& result = initialized["result"];
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  EXPECT_EQ(result["serverInfo"], json({{"name", "brindlemoor-browser"}, {"version", "1.0.0"}}));
  EXPECT_EQ(result["capabilities"], json({{"tools", {{"listChanged", false}}}}));
  const std::string instructions = result["instructions"];
  EXPECT_EQ(instructions.size(), 754U);
  EXPECT_TRUE(instructions.starts_with("Brindlemoor preview tools are available from the brindlemoor_browser MCP"));
  EXPECT_TRUE(instructions.ends_with("Report the actual error if a Brindlemoor browser call fails."));
  EXPECT_EQ(result.size(), 4U);

  // The client's initialized notification gets no answer.
  server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  const std::pair<std::string, std::string> versions[] = {
      {R"({"jsonrpc":"2.0","id":2,"method":"initialize"})", "2024-11-05"},
      // A version we do not speak is answered with the newest we do.
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":")" + std::string(65, 'v') +
           R"("}})",
       "2025-06-18"},
      {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", "2025-03-26"},
      {R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":""}})", "2025-06-18"},
      {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":7}})", "2024-11-05"},
  };
  for (const auto& [line, version] : versions) EXPECT_EQ(server.call(line)["result"]["protocolVersion"], version);

  const json listed = server.call(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"x"}})");
  EXPECT_EQ(listed,
            json({{"id", 7}, {"jsonrpc", "2.0"}, {"result", {{"tools", agents::build_browser_mcp_tool_schemas()}}}}));

  // Without its binding a call fails at once, and the server goes on.
  EXPECT_EQ(server.call(tool_call(8, "browser_snapshot", {{"target", "current"}})),
            error_answer(8, -32000, "The Brindlemoor browser bridge is unavailable."));
  EXPECT_EQ(server.call(R"({"jsonrpc":"2.0","id":9,"method":"ping"})")["result"], json::object());
  EXPECT_TRUE(server.finish().empty());
}

TEST(BrowserToolServer, RefusesBadCallsBeforeAnythingIsSent) {
  ToolServerProcess server({});
  const std::pair<std::string, std::string_view> refused[] = {
      {tool_call(1, "browser_snapshot", {{"target", "preview"}}), "Invalid tool argument value."},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"browser_snapshot"}})",
       "Missing required tool argument."},
      {tool_call(1, "browser_click", {{"selector", "a"}, {"target", "current"}}), "Invalid tool arguments."},
      {tool_call(1, "browser_resize", {{"width", 3841}, {"height", 600}}), "Invalid viewport size."},
      {tool_call(1, "browser_resize", {{"width", 0.5}, {"height", 600}}), "Invalid viewport size."},
      {tool_call(1, "browser_resize", {{"width", 25'000}, {"height", 600}}), "Invalid numeric tool argument."},
      {tool_call(1, "browser_wait", {{"milliseconds", 10'001}}), "Invalid wait duration."},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"browser_close","_meta":{"m":")" +
           std::string(16'384, 'm') + R"("},"arguments":{"target":"current"}}})",
       "Invalid tool metadata."},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", "Invalid tool call."},
      {tool_call(1, "browser_fly", json::object()), "Unknown Brindlemoor browser tool."},
  };
  for (const auto& [line, message] : refused) EXPECT_EQ(server.call(line), error_answer(1, -32602, message)) << line;
  EXPECT_TRUE(server.finish().empty());
}

// A browser broker on a free loopback port: answers each /action with the
// reply it was last given and remembers the request it received.
class FakeBroker {
 public:
  FakeBroker() {
    server_.Post("/action", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      authorization_ = request.get_header_value("Authorization");
      content_type_ = request.get_header_value("Content-Type");
      body_ = request.body;
      ++requests_;
      response.status = status_;
      if (chunked_bytes_ > 0) {
        const std::size_t total = chunked_bytes_;
        response.set_chunked_content_provider("application/json", [total](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= total) {
            sink.done();
            return true;
          }
          const std::string piece(std::min<std::size_t>(65'536, total - offset), ' ');
          return sink.write(piece.data(), piece.size());
        });
        return;
      }
      response.set_content(reply_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeBroker() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  void reply_with(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
    chunked_bytes_ = 0;
  }
  void reply_chunked(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    status_ = 200;
    chunked_bytes_ = bytes;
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
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string reply_ = "{}";
  std::size_t chunked_bytes_ = 0;
  std::string authorization_;
  std::string content_type_;
  std::string body_;
  int requests_ = 0;
};

const std::string broker_token = "5f2b0c9d8e7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c";
const std::string preview_token = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";

std::string state_text(int port, const std::string& token = broker_token) {
  return R"({"previewToken":")" + preview_token + R"(","port":)" + std::to_string(port) + R"(,"token":")" + token +
         R"("})";
}

void write_file(const fs::path& path, const std::string& text) {
  const fs::path written = path.string() + ".new";
  std::ofstream(written, std::ios::binary) << text;
  fs::rename(written, path);
}

// One browser session's binding: a state file, a session id and a root that
// the environment names through a link, so that its canonical form differs.
struct Binding {
  TempDir dir;
  fs::path state_file = dir / "browser-broker.json";
  fs::path root = dir / "worktree";
  fs::path root_link = dir / "worktree-link";
  std::string session = support::to_string(support::new_uuid_v4());

  Binding() {
    fs::create_directories(root);
    fs::create_directory_symlink(root, root_link);
  }
  std::map<std::string, std::string> environment() const {
    return {{"BRINDLEMOOR_BROWSER_STATE_FILE", state_file.string()},
            {"BRINDLEMOOR_BROWSER_SESSION", session},
            {"BRINDLEMOOR_BROWSER_ROOT", root_link.string()}};
  }
};

TEST(BrowserToolServer, EachToolCallIsOneAuthenticatedRequestWhoseReplyIsRedacted) {
  FakeBroker broker;
  Binding binding;
  write_file(binding.state_file, state_text(broker.port()));
  ToolServerProcess server(binding.environment());
  const std::string canonical_root = fs::canonical(binding.root).string();

  broker.reply_with(
      200, json({{"title", "T"}, {"url", "http://127.0.0.1:9/preview/" + binding.session + "/" + preview_token + "/a"}})
               .dump());
  EXPECT_EQ(server.call(tool_call(1, "browser_open", {{"target", "preview"}})),
            text_answer(1, "URL: http://127.0.0.1:9/preview/" + binding.session + "/[redacted]/a\n\nTitle: T"));
  EXPECT_EQ(broker.body(),
            R"({"action":"open","root":")" + canonical_root + R"(","session":")" + binding.session + R"("})");
  EXPECT_EQ(broker.authorization(), "Bearer " + broker_token);
  EXPECT_EQ(broker.content_type(), "application/json");

  broker.reply_with(200, R"({"message":"Opened )" + binding.root_link.string() + R"(/index.html"})");
  EXPECT_EQ(server.call(tool_call(2, "browser_open", {{"target", "http://localhost:5173/"}})),
            text_answer(2, "Opened [redacted]/index.html"));
  EXPECT_EQ(broker.body(), R"({"action":"open","root":")" + canonical_root + R"(","session":")" + binding.session +
                               R"(","url":"http://localhost:5173/"})");

  broker.reply_with(200, R"({"imageBase64":"/9j/2Q==","message":"Captured.","snapshot":{"title":"T"}})");
  const json captured = server.call(tool_call(3, "browser_snapshot", {{"target", "current"}}));
  EXPECT_EQ(captured["result"]["content"],
            json::array({{{"data", "/9j/2Q=="}, {"mimeType", "image/jpeg"}, {"type", "image"}},
                         {{"text", "Captured.\n\n{\n  \"title\": \"T\"\n}"}, {"type", "text"}}}));
  EXPECT_EQ(broker.body(),
            R"({"action":"snapshot","root":")" + canonical_root + R"(","session":")" + binding.session + R"("})");

  broker.reply_with(200, "{}");
  EXPECT_EQ(server.call(tool_call(4, "browser_resize", {{"width", 1280.5}, {"height", 720}})),
            text_answer(4, "Browser action completed."));
  EXPECT_EQ(broker.body(), R"({"action":"resize","height":720,"root":")" + canonical_root + R"(","session":")" +
                               binding.session + R"(","width":1280.5})");
  EXPECT_TRUE(server.finish().empty());
}

TEST(BrowserToolServer, TheBrokersFailuresReachTheAgentAsShortMessages) {
  FakeBroker broker;
  Binding binding;
  write_file(binding.state_file, state_text(broker.port()));
  ToolServerProcess server(binding.environment());
  const auto snapshot = [&](int id) { return server.call(tool_call(id, "browser_snapshot", {{"target", "current"}})); };
  json console = json::array();
  for (int i = 0; i < 201; ++i) console.push_back("line");

  struct Case {
    int status;
    std::string reply;
    std::string_view message;
  };
  const Case cases[] = {
      {401, R"({"error":"Browser bridge authorization failed."})", "The browser bridge rejected the request."},
      {500, R"({"error":"The browser action failed."})", "The browser bridge rejected the request."},
      {200, R"({"error":"The browser action failed."})", "The browser bridge rejected the request."},
      {200, R"({"message":"m","status":"ok"})", "The browser bridge response was invalid."},
      {200, json({{"console", console}}).dump(), "The browser bridge response was invalid."},
      {200, R"({"imageBase64":"iVBORw0KGgo="})", "The browser bridge response was invalid."},
      {200, "not json", "The browser bridge response was invalid."},
      {200, R"({"message":")" + std::string(9'000'000, 'm') + R"("})", "The browser bridge response was too large."},
  };
  int id = 0;
  for (const auto& [status, reply, message] : cases) {
    broker.reply_with(status, reply);
    ++id;
    EXPECT_EQ(snapshot(id), error_answer(id, -32000, message)) << reply.substr(0, 80);
  }
  // Over 8 MiB without an announced length: read up to the limit only.
  broker.reply_chunked(9'000'000);
  ++id;
  EXPECT_EQ(snapshot(id), error_answer(id, -32000, "The browser bridge rejected the request."));
  EXPECT_TRUE(server.finish().empty());
}

TEST(BrowserToolServer, ABindingOrStateFileThatCannotBeTrustedFailsTheCall) {
  FakeBroker broker;
  const auto first_answer = [](const std::map<std::string, std::string>& environment, const std::string& line) {
    ToolServerProcess server(environment);
    return server.call(line);
  };
  const std::string snapshot = tool_call(1, "browser_snapshot", {{"target", "current"}});
  const json unavailable = error_answer(1, -32000, "The Brindlemoor browser bridge is unavailable.");

  {
    Binding binding;
    write_file(binding.state_file, state_text(broker.port()));
    auto environment = binding.environment();
    environment["BRINDLEMOOR_BROWSER_SESSION"] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";  // version 1
    EXPECT_EQ(first_answer(environment, snapshot), unavailable);
    environment["BRINDLEMOOR_BROWSER_SESSION"] = binding.session;
    environment["BRINDLEMOOR_BROWSER_ROOT"] = (binding.dir / "missing").string();
    EXPECT_EQ(first_answer(environment, snapshot), unavailable);
  }
  {
    Binding binding;
    fs::path real_file = binding.dir / "real.json";
    write_file(real_file, state_text(broker.port()));
    fs::create_symlink(real_file, binding.state_file);
    EXPECT_EQ(first_answer(binding.environment(), snapshot), unavailable);
  }
  {
    Binding binding;
    std::string upper = broker_token;
    upper[0] = 'F';
    write_file(binding.state_file, state_text(broker.port(), upper));
    EXPECT_EQ(first_answer(binding.environment(), snapshot), unavailable);
  }
  EXPECT_EQ(broker.requests(), 0);

  {
    // A state file that turns valid while the reads are still tried is used.
    Binding binding;
    write_file(binding.state_file, state_text(0));
    ToolServerProcess server(binding.environment());
    server.send(snapshot);
    std::this_thread::sleep_for(500ms);
    write_file(binding.state_file, state_text(broker.port()));
    EXPECT_EQ(json::parse(server.answer().value_or("null")), text_answer(1, "Browser action completed."));
  }
  {
    // A broker that is gone.
    Binding binding;
    const int port = [] {
      FakeBroker gone;
      return gone.port();
    }();
    write_file(binding.state_file, state_text(port));
    EXPECT_EQ(first_answer(binding.environment(), snapshot),
              error_answer(1, -32000, "The browser bridge is unavailable."));
  }
}

}  // namespace
}  // namespace brindlemoor::testing
