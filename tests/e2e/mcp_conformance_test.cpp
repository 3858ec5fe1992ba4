// Every MCP server of the binary, started as an agent starts it, fed one
// script of protocol lines: the handshake, ping, the tool list, a method no
// server has, and a line over every server's limit. What a server answers
// differently is one column of the table.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <condition_variable>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fake_google.hpp"
#include "fixtures/fake_youtube_api.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "served_binary.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* conformance_youtube_connection = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* conformance_gmail_connection = "0e4d5a7b-1c2f-4a3b-9d8e-7f6a5b4c3d2e";
constexpr const char* conformance_agent_token = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

struct ConformanceRun {
  std::map<json, json> answers;  // by id
  std::size_t lines = 0;
  std::string err;
  bool exited_zero = false;
};

// The fakes every server may need, and a data folder with their credentials.
class McpConformance : public ::testing::Test {
 protected:
  McpConformance() {
    gmail.set({{"knownRefreshTokens", {"stored-refresh"}}});
    fs::create_directories(workspace);
    auto vault = platform::open_credential_vault(dir.path(), {.store = "file"});
    EXPECT_TRUE(vault);
    if (!vault) return;
    EXPECT_TRUE(storage::write_credential_string(
        **vault, conformance_youtube_connection, R"({"client_id":"cid","refresh_token":"yt-refresh-token","scopes":[]})"));
    EXPECT_TRUE(storage::write_credential_string(
        **vault, conformance_gmail_connection,
        R"({"client_id":"cid","refresh_token":"stored-refresh","scopes":["https://www.googleapis.com/auth/gmail.readonly"],"email_address":""})"));
  }

  ConformanceRun serve(const std::vector<std::string>& arguments, const std::string& input) {
    // No tool is called, so nothing needs to listen on the personal-agent
    // bridge's tool port.
    std::vector<std::string> environment = {
        "BRINDLEMOOR_DATA_DIR=" + dir.path().string(), "BRINDLEMOOR_CREDENTIAL_STORE=file",
        "BRINDLEMOOR_CA_FILE=" + certificate.pem.string(), "HOME=" + dir.path().string(),
        "BRINDLEMOOR_AGENT_TOOL_PORT=65535", std::string("BRINDLEMOOR_AGENT_TOOL_TOKEN=") + conformance_agent_token};
    // Gmail and YouTube both stand on the Google origin; each has its own fake.
    const bool youtube_server = arguments.front() == "--brindlemoor-youtube-mcp";
    environment.push_back("BRINDLEMOOR_GOOGLE_ORIGIN=" + (youtube_server ? youtube.origin() : gmail.origin()));
    const auto run = serve_binary_once(dir.path(), arguments, std::move(environment), input);
    ConformanceRun served;
    served.exited_zero = run.exited_zero;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
      ++served.lines;
      const json answer = json::parse(line, nullptr, false);
      EXPECT_TRUE(answer.is_object() && answer.value("jsonrpc", "") == "2.0") << line;
      if (answer.is_object() && answer.contains("id")) served.answers[answer["id"]] = answer;
    }
    served.err = run.err;
    return served;
  }

  TempDir dir;
  fs::path workspace = dir / "workspace";
  TestCertificate certificate{dir.path()};
  FakeGoogle gmail{certificate};
  FakeYoutubeApi youtube{certificate};
};

std::string conformance_request(int id, std::string_view method, const json& params = nullptr) {
  json line = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) line["params"] = params;
  return line.dump() + "\n";
}

TEST_F(McpConformance, EveryServerSpeaksTheSameProtocol) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    // The relays end on a line over their limit, with the sentence on
    // standard error; the tool servers drop it and go on.
    bool ends_on_oversized_line;
    std::string ended_with;
  };
  const Case cases[] = {
      {"browser", {"--brindlemoor-browser-mcp"}, false, ""},
      {"youtube",
       {"--brindlemoor-youtube-mcp", "--connection", conformance_youtube_connection, "--channel", "UCabcdefghijklmn",
        "--permission", "analytics", "--root", workspace.string()},
       false,
       ""},
      {"gmail",
       {"--brindlemoor-gmail-mcp", "--connection", conformance_gmail_connection, "--permission", "read"},
       true,
       "Brindlemoor Gmail MCP: The Gmail MCP request was too large.\n"},
      {"personal agent", {"--brindlemoor-personal-agent-mcp"}, false, ""},
  };
  const std::string oversized = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"p":")" +
                                std::string(2 * 1024 * 1024, 'p') + "\"}}\n";
  const auto initialize = [](int id, std::string_view version) {
    return conformance_request(id, "initialize",
                               {{"protocolVersion", version},
                                {"capabilities", json::object()},
                                {"clientInfo", {{"name", "conformance"}, {"version", "1"}}}});
  };
  const std::string script =
      initialize(1, "2025-06-18") + initialize(7, "1999-01-01") +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + conformance_request(2, "ping") +
      conformance_request(3, "tools/list") + conformance_request(4, "no/such/method") + oversized + conformance_request(6, "ping");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConformanceRun served = serve(c.arguments, script);
    EXPECT_TRUE(served.exited_zero);
    EXPECT_EQ(served.err, c.ended_with);
    EXPECT_EQ(served.lines, served.answers.size()) << "an answer without an id";

    const json& initialized = served.answers[1]["result"];
    EXPECT_EQ(initialized["protocolVersion"], "2025-06-18");
    EXPECT_TRUE(initialized["serverInfo"].contains("name")) << initialized;
    EXPECT_TRUE(initialized["capabilities"].contains("tools")) << initialized;
    EXPECT_EQ(served.answers[2]["result"], json::object());
    const json& tools = served.answers[3]["result"]["tools"];
    ASSERT_TRUE(tools.is_array()) << served.answers[3];
    for (const auto& tool : tools) {
      EXPECT_TRUE(tool["name"].is_string() && tool["inputSchema"].is_object()) << tool;
    }
    // A version nobody speaks is answered with one the server does.
    const json& unknown_version = served.answers[7]["result"]["protocolVersion"];
    EXPECT_TRUE(unknown_version.is_string() && unknown_version != "1999-01-01") << served.answers[7];
    if (c.name != "gmail") {
      EXPECT_EQ(unknown_version, "2025-06-18");
    }
    EXPECT_EQ(served.answers[4]["error"]["code"], -32601) << served.answers[4];
    EXPECT_FALSE(served.answers.contains(5));
    if (c.ends_on_oversized_line) {
      EXPECT_FALSE(served.answers.contains(6));
    } else {
      EXPECT_EQ(served.answers[6]["result"], json::object());
    }
  }
}

// A personal-agent tool server on a free loopback port whose calls of the
// tool "hold" wait until the test lets them go, and whose calls of "meet"
// answer once three of them are in at once.
class GatedToolServer {
 public:
  GatedToolServer() {
    server_.Post("/tool", [this](const httplib::Request& request, httplib::Response& response) {
      const json call = json::parse(request.body, nullptr, false);
      const std::string name = call.is_object() ? call.value("name", "") : "";
      std::unique_lock lock(mutex_);
      ++(name == "meet" ? meeting_ : holding_);
      changed_.notify_all();
      bool met = true;
      if (name == "meet") {
        // Only a bridge serving one call at a time lets the deadline pass.
        met = changed_.wait_for(lock, std::chrono::seconds(60), [this] { return meeting_ >= 3; });
      } else {
        changed_.wait(lock, [this] { return released_; });
      }
      response.set_content(json{{"ok", true}, {"value", {{"met", met}, {"tool", name}}}}.dump(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~GatedToolServer() {
    release();
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void wait_for_held(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int meeting_ = 0;
  int holding_ = 0;
  bool released_ = false;
};

// The personal-agent bridge as an agent runs it, spoken to line by line.
class BridgeProcess {
 public:
  BridgeProcess(const fs::path& folder, int port) {
    std::vector<std::string> environment = {"BRINDLEMOOR_DATA_DIR=" + folder.string(), "HOME=" + folder.string(),
                                            "BRINDLEMOOR_AGENT_TOOL_PORT=" + std::to_string(port),
                                            std::string("BRINDLEMOOR_AGENT_TOOL_TOKEN=") + conformance_agent_token};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = BM_BINARY;
    std::string option = "--brindlemoor-personal-agent-mcp";
    char* argv[] = {program.data(), option.data(), nullptr};
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, BM_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~BridgeProcess() {
    end_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next answer; null at the end of the output.
  json next() {
    while (pending_.find('\n') == std::string::npos) {
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return nullptr;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    const auto feed = pending_.find('\n');
    json answer = json::parse(pending_.substr(0, feed), nullptr, false);
    pending_.erase(0, feed + 1);
    return answer;
  }
  void end_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Whether the bridge exited with status 0.
  bool exited_zero() {
    int status = -1;
    if (::waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

std::string tool_call(int id, std::string_view name, const json& arguments = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}}
      .dump();
}

json tool_value(const json& answer) {
  const auto& content = answer["result"]["content"];
  if (!content.is_array() || content.empty()) return nullptr;
  return json::parse(content[0].value("text", ""), nullptr, false);
}

// The calls of one client: side by side, never holding ping, cancelled on
// request or at the end of the input, and refused over their limit.
TEST_F(McpConformance, ToolCallsRunSideBySideAndCanBeCancelled) {
  GatedToolServer tools;
  BridgeProcess bridge(dir.path(), tools.port());
  bridge.send(tool_call(1, "hold"));
  tools.wait_for_held(1);
  // A ping and other calls while the first call is held.
  bridge.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(bridge.next(), (json{{"id", 2}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  for (int id = 3; id <= 5; ++id) bridge.send(tool_call(id, "meet"));
  std::set<int> met;
  for (int i = 0; i < 3; ++i) {
    const json answer = bridge.next();
    EXPECT_EQ(tool_value(answer)["met"], true) << answer;
    met.insert(answer.value("id", 0));
  }
  EXPECT_EQ(met, (std::set<int>{3, 4, 5}));

  // The cancelled call is never answered: the next answer is the ping's.
  bridge.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  bridge.send(R"({"jsonrpc":"2.0","id":6,"method":"ping"})");
  EXPECT_EQ(bridge.next()["id"], 6);

  // An argument over the limit is refused with the limit, and never sent.
  const json over = {{"text", std::string(64'001 - 11, 'x')}};
  bridge.send(tool_call(7, "hold", over));
  EXPECT_EQ(bridge.next(),
            (json{{"error", {{"code", -32602}, {"message", "The tool arguments exceed the limit of 64000 bytes."}}},
                  {"id", 7},
                  {"jsonrpc", "2.0"}}));

  // A call still held when the input ends does not keep the bridge.
  bridge.send(tool_call(8, "hold"));
  tools.wait_for_held(2);
  bridge.end_input();
  const json last = bridge.next();
  // The held call's failure, written on its way out.
  EXPECT_EQ(last["id"], 8) << last;
  EXPECT_EQ(bridge.next(), nullptr);
  EXPECT_TRUE(bridge.exited_zero());
}

}  // namespace
}  // namespace brindlemoor::testing
