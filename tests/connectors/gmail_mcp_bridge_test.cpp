#include "connectors/google/gmail_mcp_bridge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "connectors/google/google_credentials.hpp"
#include "fixtures/fake_google.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/memory_credential_vault.hpp"
#include "platform/process_test_support.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view bridged_connection = "3b241101-e2bb-4255-8caf-4136c566a962";
constexpr std::string_view stored_refresh_token = "stored-refresh-token-5e1f";
const std::string gmail_readonly = "https://www.googleapis.com/auth/gmail.readonly";

struct BridgeRun {
  std::optional<std::string> ended_with;
  std::vector<json> lines;
};

class GmailBridge : public ::testing::Test {
 protected:
  void store_credential(std::vector<std::string> scopes, std::string address) {
    const auto text = serialize_gmail_credential(
        {"cid", std::nullopt, std::string(stored_refresh_token), std::move(scopes), std::move(address)});
    ASSERT_TRUE(storage::write_credential_string(vault, bridged_connection, *text));
  }
  // Runs the bridge over the given input lines until the input ends.
  BridgeRun run(std::string_view pack, const std::vector<std::string>& input) {
    const auto in_path = dir.path() / "in.jsonl";
    const auto out_path = dir.path() / "out.jsonl";
    {
      std::ofstream in(in_path, std::ios::binary);
      for (const auto& line : input) in << line << '\n';
    }
    const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    BridgeRun result{run_gmail_mcp_bridge(vault, bridged_connection, pack, in, out), {}};
    ::close(in);
    ::close(out);
    std::ifstream lines(out_path);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(json::parse(line));
    return result;
  }

  testing::TempDir dir;
  platform::MemoryCredentialVault vault;
  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  testing::FakeGoogle google{certificate};
  testing::ScopedEnvironment origin{"BRINDLEMOOR_GOOGLE_ORIGIN", google.origin()};
};

TEST_F(GmailBridge, TheConnectionInfoToolIsAnsweredHereAndNeverReachesGoogle) {
  google.set({{"knownRefreshTokens", {stored_refresh_token}}});
  store_credential({gmail_readonly}, "");
  const auto run_result =
      run("read", {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"gmail_connection_info"}})"});
  EXPECT_EQ(run_result.ended_with, std::nullopt);
  ASSERT_EQ(run_result.lines.size(), 1U);
  EXPECT_EQ(
      run_result.lines[0].dump(),
      R"({"id":null,"jsonrpc":"2.0","result":{"content":[{"text":"{\"emailAddress\":\"Connected Gmail account\",\"permissionPack\":\"read\"}","type":"text"}],"isError":false,"structuredContent":{"emailAddress":"Connected Gmail account","permissionPack":"read"}}})");
  EXPECT_TRUE(google.requests_to("/mcp/v1").empty());
  // The first token was fetched at start from the stored refresh token.
  const auto refreshes = google.requests_to("/token");
  ASSERT_EQ(refreshes.size(), 1U);
  EXPECT_EQ(refreshes[0].body,
            "client_id=cid&refresh_token=" + std::string(stored_refresh_token) + "&grant_type=refresh_token");
}

TEST_F(GmailBridge, ToolListsGainTheLocalToolAndGoogleRefusalsBecomeGmailSentences) {
  google.set({{"knownRefreshTokens", {stored_refresh_token}}});
  store_credential({gmail_readonly}, "me@example.com");
  auto listed = run("read", {R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})"});
  ASSERT_EQ(listed.lines.size(), 1U);
  const json& tools = listed.lines[0]["result"]["tools"];
  ASSERT_EQ(tools.size(), 2U);
  EXPECT_EQ(tools[0]["name"], "search_threads");
  EXPECT_EQ(tools[1], gmail_connection_info_entry());
  // Every forwarded message carried the renewed token.
  for (const auto& request : google.requests_to("/mcp/v1"))
    EXPECT_TRUE(request.authorization.starts_with("Bearer access-"));

  // Already listed: passed on unchanged.
  google.set({{"extraTools", {"gmail_connection_info"}}});
  listed = run("read", {R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})"});
  EXPECT_EQ(listed.lines[0]["result"]["tools"].size(), 2U);
  EXPECT_EQ(listed.lines[0]["result"]["tools"][1]["description"], "Fake gmail_connection_info");

  const std::pair<int, std::string> statuses[] = {
      {403, "Gmail denied this request. Check the enabled APIs, OAuth scopes, and Workspace Developer Preview access."},
      {429, "The Gmail API quota or rate limit has been reached."},
      {500, "The Gmail MCP request failed."}};
  for (const auto& [status, sentence] : statuses) {
    google.set({{"mcpStatus", status}});
    const auto refused = run("read", {R"({"id":"a","jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})",
                                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"});
    ASSERT_EQ(refused.lines.size(), 1U) << status;
    EXPECT_EQ(refused.lines[0],
              (json{{"error", {{"code", -32000}, {"message", sentence}}}, {"id", "a"}, {"jsonrpc", "2.0"}}));
  }
}

TEST_F(GmailBridge, AStartThatCannotServeEndsWithItsSentence) {
  google.set({{"knownRefreshTokens", {stored_refresh_token}}});
  EXPECT_EQ(run("read", {}).ended_with, "The Gmail authorization is unavailable. Reconnect Gmail.");
  store_credential({gmail_readonly}, "");
  EXPECT_EQ(run("drafts", {}).ended_with, "The Gmail permission grant changed. Reconnect Gmail.");
  EXPECT_EQ(run("read", {}).ended_with, std::nullopt);
  google.set({{"refreshStatus", 400}});
  EXPECT_EQ(run("read", {}).ended_with, "The Gmail authorization expired. Reconnect Gmail.");
  ASSERT_TRUE(storage::write_credential_string(vault, bridged_connection, R"({"client_id":"c"})"));
  EXPECT_EQ(run("read", {}).ended_with, "The saved Gmail credential is invalid.");
}

}  // namespace
}  // namespace brindlemoor::connectors
