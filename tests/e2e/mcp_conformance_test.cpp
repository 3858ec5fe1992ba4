// Every MCP server of the binary, started as an agent starts it, fed one
// script of protocol lines: the handshake, ping, the tool list, a method no
// server has, and a line over every server's limit. What a server answers
// differently is one column of the table.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "served_binary.hpp"
#include "fixtures/fake_google.hpp"
#include "fixtures/fake_youtube_api.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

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
    int unknown_method_code;
    // The relays and the personal-agent bridge end on a line over their
    // limit, with the sentence (if any) on standard error; the others go on.
    bool ends_on_oversized_line;
    std::string ended_with;
  };
  const Case cases[] = {
      {"browser", {"--brindlemoor-browser-mcp"}, -32601, false, ""},
      {"youtube",
       {"--brindlemoor-youtube-mcp", "--connection", conformance_youtube_connection, "--channel", "UCabcdefghijklmn",
        "--permission", "analytics", "--root", workspace.string()},
       -32000,
       false,
       ""},
      {"gmail",
       {"--brindlemoor-gmail-mcp", "--connection", conformance_gmail_connection, "--permission", "read"},
       -32601,
       true,
       "Brindlemoor Gmail MCP: The Gmail MCP request was too large.\n"},
      {"personal agent", {"--brindlemoor-personal-agent-mcp"}, -32601, true, ""},
  };
  const std::string oversized = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"p":")" +
                                std::string(2 * 1024 * 1024, 'p') + "\"}}\n";
  const std::string script =
      conformance_request(1, "initialize",
              {{"protocolVersion", "2025-06-18"},
               {"capabilities", json::object()},
               {"clientInfo", {{"name", "conformance"}, {"version", "1"}}}}) +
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
    EXPECT_EQ(served.answers[4]["error"]["code"], c.unknown_method_code) << served.answers[4];
    EXPECT_FALSE(served.answers.contains(5));
    if (c.ends_on_oversized_line) {
      EXPECT_FALSE(served.answers.contains(6));
    } else {
      EXPECT_EQ(served.answers[6]["result"], json::object());
    }
  }
}

}  // namespace
}  // namespace brindlemoor::testing
