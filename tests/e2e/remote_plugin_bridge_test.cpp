// The real binary as an agent starts it for a remote plug-in,
// `--brindlemoor-remote-bearer-mcp` and `--brindlemoor-remote-oauth-mcp`,
// against a fake plug-in over TLS, with a file credential store.

#include "fixtures/fake_plugin_provider.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "served_binary.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {
namespace {

using nlohmann::json;

constexpr const char* connection = "6f1c2a9e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* api_key = "  the-api-key-2b7d";  // leading spaces travel with it
constexpr const char* tools_list = R"({"method":"tools/list","id":1,"jsonrpc":"2.0"})";

struct Outcome {
  std::vector<json> lines;  // standard output, one value per line
  std::string out;
  std::string err;
};

class RemotePluginBridge : public ::testing::Test {
 protected:
  // Runs the binary with `arguments` on `input` and waits for its end,
  // which must be exit status 0.
  Outcome run(std::vector<std::string> arguments, const std::string& input) {
    std::vector<std::string> environment = {
        "BRINDLEMOOR_DATA_DIR=" + dir.path().string(), "BRINDLEMOOR_CREDENTIAL_STORE=file",
        "BRINDLEMOOR_CA_FILE=" + certificate.pem.string(), "HOME=" + dir.path().string()};
    const auto served = serve_binary_once(dir.path(), std::move(arguments), std::move(environment), input);
    if (!served.started) return {};
    EXPECT_TRUE(served.exited_zero);
    Outcome outcome{.lines = {}, .out = served.out, .err = served.err};
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) outcome.lines.push_back(json::parse(line));
    // No token, refresh token or key ever leaves on the standard streams.
    for (const char* secret : {FakePluginProvider::access_token, FakePluginProvider::refresh_token,
                               FakePluginProvider::renewed_access_token, "the-api-key-2b7d"}) {
      EXPECT_EQ(outcome.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(outcome.err.find(secret), std::string::npos) << secret;
    }
    return outcome;
  }

  Outcome bearer(const std::string& input) {
    return run({"--brindlemoor-remote-bearer-mcp", "--connection", connection, "--endpoint", provider.endpoint()},
               input);
  }
  Outcome oauth(const std::string& input) {
    return run({"--brindlemoor-remote-oauth-mcp", "--connection", connection}, input);
  }

  std::unique_ptr<platform::CredentialVault> vault() {
    return std::move(*platform::open_credential_vault(dir.path(), {.store = "file"}));
  }
  void store_bearer(std::string_view secret) {
    auto target = storage::credential_target_name(connection);
    ASSERT_TRUE(storage::write_generic_credential(*vault(), *target, secret).has_value());
  }
  // An OAuth credential lapsing `lifetime` seconds from now.
  void store_oauth(std::int64_t lifetime, json extra = json::object()) {
    json credential = {{"client_id", "client-1"},
                       {"access_token", FakePluginProvider::access_token},
                       {"refresh_token", FakePluginProvider::refresh_token},
                       {"token_endpoint", provider.origin() + "/token"},
                       {"endpoint", provider.endpoint()},
                       {"expires_at", support::unix_time_now_secs() + lifetime}};
    credential.update(extra);
    ASSERT_TRUE(storage::write_credential_string(*vault(), connection, credential.dump()).has_value());
  }
  json stored() { return json::parse(**storage::read_credential_string(*vault(), connection)); }

  void answer(std::string body, std::string content_type = "application/json", int status = 200) {
    switches.mcp_body = std::move(body);
    switches.mcp_content_type = std::move(content_type);
    switches.mcp_status = status;
    provider.set(switches);
  }
  std::vector<LoggedRequest> requests(const std::string& path) const {
    std::vector<LoggedRequest> found;
    for (auto& request : provider.requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  TempDir dir;
  TestCertificate certificate{dir.path()};
  FakeProviderSwitches switches;
  FakePluginProvider provider{certificate};
};

json failure(const json& id, std::string_view sentence) {
  return {{"error", {{"code", -32000}, {"message", sentence}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// A body that answers whichever request it is posted for, and that answer.
constexpr const char* ok_body = R"({"id":{id},"jsonrpc":"2.0","result":{"ok":true}})";
json ok(const json& id) { return {{"id", id}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}; }

const json parse_error = json::parse(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");

TEST_F(RemotePluginBridge, ForwardsTheAgentsLineReEncodedWithTheStoredKeyAndWritesTheReply) {
  store_bearer(api_key);
  answer(R"({"result":{"tools":[]},"jsonrpc":"2.0","id":1})");
  const auto outcome = bearer(std::string(tools_list) + "\n");
  ASSERT_EQ(outcome.lines.size(), 1U);
  EXPECT_EQ(outcome.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[]}}\n");
  const auto sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].body, R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + api_key);
  EXPECT_EQ(sent[0].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("User-Agent"), "Brindlemoor-Desktop/0.1");
  EXPECT_EQ(sent[0].header("Mcp-Session-Id"), std::nullopt);
  EXPECT_EQ(sent[0].header("MCP-Protocol-Version"), std::nullopt);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(RemotePluginBridge, ReadsEventStreamsAndAnswersEachFailureOnlyToAMessageWithAnId) {
  store_bearer(api_key);
  struct Case {
    std::string body;
    std::string content_type;
    int status;
    std::vector<json> notified;   // written for a notification
    std::vector<json> requested;  // written for a request with id 1
  };
  const std::string big(8'388'609, ' ');
  const json invalid = failure(1, "The remote MCP returned an invalid response.");
  const std::vector<Case> cases = {
      {"event: message\ndata: {\"b\":1,\"a\":2}\r\n\n: note\n data: 3\ndata:[DONE]\ndata:  {\"id\":1}  \n",
       "text/event-stream",
       200,
       {json{{"a", 2}, {"b", 1}}, json{{"id", 1}}},
       {invalid}},
      // The remote end's own messages travel with the one answer.
      {"data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
       "data: {\"id\":{id},\"jsonrpc\":\"2.0\",\"result\":{}}\n\n",
       "text/event-stream",
       200,
       {json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}},
        json{{"id", nullptr}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
       {json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}},
        json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", json::object()}}}},
      {"data: [DONE]\n\n", "text/event-stream", 200, {}, {invalid}},
      {"data: {\"a\":1}\ndata: {oops\n",
       "text/event-stream",
       200,
       {},
       {failure(1, "The remote MCP returned an invalid event stream.")}},
      {" [1,2] ", "application/json", 200, {json{1, 2}}, {invalid}},
      {"", "application/json", 202, {}, {invalid}},
      {"{}", "application/json", 401, {}, {failure(1, "The plugin authorization expired. Reconnect the plugin.")}},
      {"{}", "application/json", 404, {}, {failure(1, "The remote MCP request failed.")}},
      {big + "{}", "application/json", 200, {}, {failure(1, "The MCP provider response was too large.")}},
      {"{\"a\":\"\xff\"}", "application/json", 200, {}, {failure(1, "The MCP provider returned an invalid response.")}},
  };
  for (const auto& c : cases) {
    answer(c.body, c.content_type, c.status);
    // A notification first: what the remote end sends back is written for
    // it too, but a failure is not told.
    const auto outcome =
        bearer("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n" + std::string(tools_list) + "\n");
    std::vector<json> expected = c.notified;
    expected.insert(expected.end(), c.requested.begin(), c.requested.end());
    EXPECT_EQ(outcome.lines, expected) << c.body.substr(0, 40);
  }
  // A request whose id is null still hears of its failure.
  answer("{}", "application/json", 404);
  EXPECT_EQ(bearer("{\"id\":null,\"method\":\"x\"}\n").lines,
            (std::vector<json>{failure(nullptr, "The remote MCP request failed.")}));
}

TEST_F(RemotePluginBridge, AnswersUnreadableLinesAndEndsOnAnOverlongOne) {
  store_bearer(api_key);
  answer(ok_body);
  // Exactly the limit, without its line end; a carriage return before the feed is not counted.
  std::string longest = R"({"id":2,"jsonrpc":"2.0","method":"x","params":{"p":")";
  longest += std::string(1'048'576 - longest.size() - 3, 'a') + "\"}}";
  ASSERT_EQ(longest.size(), 1'048'576U);
  const auto outcome = bearer("\n42\n\"text\"\n{\"id\":\n" + longest + "\r\n" + std::string(tools_list) + "\n");
  // The two requests are forwarded side by side: their answers may come in either order.
  ASSERT_EQ(outcome.lines.size(), 6U);
  EXPECT_EQ(std::vector<json>(outcome.lines.begin(), outcome.lines.begin() + 4), std::vector<json>(4, parse_error));
  EXPECT_THAT(std::vector<json>(outcome.lines.begin() + 4, outcome.lines.end()),
              ::testing::UnorderedElementsAre(ok(2), ok(1)));
  const auto sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_TRUE(sent[0].body == longest || sent[1].body == longest);

  const auto ended = bearer(std::string(tools_list) + "\n" + longest + "a\n" + std::string(tools_list) + "\n");
  EXPECT_EQ(ended.lines, (std::vector<json>{ok(1)}));
  EXPECT_EQ(ended.err, "Brindlemoor remote OAuth MCP: The remote MCP request was too large.\n");
  EXPECT_EQ(requests("/mcp").size(), 3U);
}

TEST_F(RemotePluginBridge, KeepsTheProtocolVersionAndTheSessionTheRemoteEndHandsOut) {
  store_bearer(api_key);
  const std::string initialize =
      R"({"id":0,"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  switches.mcp_session_id = "session-9";
  answer(ok_body);
  // Requests under way side by side carry ids of their own.
  const std::string second_list = R"({"method":"tools/list","id":2,"jsonrpc":"2.0"})";
  bearer(initialize + "\n" + tools_list + "\n" + second_list + "\n");
  auto sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 3U);
  for (const auto& request : sent) EXPECT_EQ(request.header("MCP-Protocol-Version"), "2025-06-18");
  EXPECT_EQ(sent[0].header("Mcp-Session-Id"), std::nullopt);
  EXPECT_EQ(sent[1].header("Mcp-Session-Id"), "session-9");
  EXPECT_EQ(sent[2].header("Mcp-Session-Id"), "session-9");

  // A version of 65 bytes and a session id of 513 are not kept.
  switches.mcp_session_id = std::string(513, 's');
  answer(ok_body);
  const std::string long_initialize =
      R"({"id":0,"method":"initialize","params":{"protocolVersion":")" + std::string(65, 'v') + "\"}}";
  bearer(long_initialize + "\n" + tools_list + "\n");
  sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 5U);
  for (std::size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(sent[i].header("MCP-Protocol-Version"), std::nullopt);
    EXPECT_EQ(sent[i].header("Mcp-Session-Id"), std::nullopt);
  }
}

TEST_F(RemotePluginBridge, RenewsAnOAuthTokenAboutToLapseAndStoresItForTheNextProcess) {
  store_oauth(29, {{"client_secret", "secret-3"}, {"scope", "read write"}});
  answer(ok_body);
  const auto before = support::unix_time_now_secs();
  const auto first = oauth(std::string(tools_list) + "\n");
  EXPECT_EQ(first.lines, (std::vector<json>{ok(1)}));
  const auto renewals = requests("/token");
  ASSERT_EQ(renewals.size(), 1U);
  EXPECT_EQ(renewals[0].body,
            "client_id=client-1&grant_type=refresh_token&refresh_token=fake-refresh-token-91c2&resource=" +
                support::form_url_encode(provider.endpoint()) + "&client_secret=secret-3&scope=read+write");
  auto sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + FakePluginProvider::renewed_access_token);
  const json kept = stored();
  EXPECT_EQ(kept["access_token"], FakePluginProvider::renewed_access_token);
  EXPECT_EQ(kept["refresh_token"], FakePluginProvider::refresh_token);  // the reply brought none
  EXPECT_EQ(kept["client_secret"], "secret-3");
  EXPECT_GE(kept["expires_at"].get<std::int64_t>(), before + 3600);

  // The next bridge process finds the renewed token and forwards at once.
  oauth(std::string(tools_list) + "\n");
  EXPECT_EQ(requests("/token").size(), 1U);
  sent = requests("/mcp");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[1].header("Authorization"), std::string("Bearer ") + FakePluginProvider::renewed_access_token);
}

TEST_F(RemotePluginBridge, RenewsOnlyInsideTheMarginAndNeverOnA401) {
  // 31 seconds ahead is outside the margin while the clock stays in the
  // second it was stored in; a slow start may leave it.
  const auto stored_at = support::unix_time_now_secs();
  store_oauth(31);
  answer(ok_body);
  oauth(std::string(tools_list) + "\n");
  if (support::unix_time_now_secs() == stored_at) {
    EXPECT_EQ(requests("/token").size(), 0U);
  }
  const auto renewals = requests("/token").size();
  store_oauth(120);
  oauth(std::string(tools_list) + "\n");
  EXPECT_EQ(requests("/token").size(), renewals);
  EXPECT_EQ(requests("/mcp").at(1).header("Authorization"), std::string("Bearer ") + FakePluginProvider::access_token);

  answer("{}", "application/json", 401);
  EXPECT_EQ(oauth(std::string(tools_list) + "\n").lines,
            (std::vector<json>{failure(1, "The plugin authorization expired. Reconnect the plugin.")}));
  EXPECT_EQ(requests("/token").size(), renewals);

  // A renewal reply without expires_in lasts an hour; a refresh token it brings replaces the old one.
  switches.expires_in = std::nullopt;
  switches.token_reply_extra = {{"refresh_token", "fake-refresh-token-new"}};
  store_oauth(0);
  answer(ok_body);
  const auto before = support::unix_time_now_secs();
  oauth(std::string(tools_list) + "\n");
  const auto after = support::unix_time_now_secs();
  const json kept = stored();
  EXPECT_GE(kept["expires_at"].get<std::int64_t>(), before + 3600);
  EXPECT_LE(kept["expires_at"].get<std::int64_t>(), after + 3600);
  EXPECT_EQ(kept["refresh_token"], "fake-refresh-token-new");

  // A refused renewal fails the message and keeps nothing.
  switches.refresh_status = 400;
  store_oauth(0);
  answer(ok_body);
  EXPECT_EQ(oauth(std::string(tools_list) + "\n").lines,
            (std::vector<json>{failure(1, "The plugin authorization expired. Reconnect the plugin.")}));
  EXPECT_EQ(stored()["access_token"], FakePluginProvider::access_token);
}

TEST_F(RemotePluginBridge, EndsWithASentenceOrSilentlyBeforeServing) {
  answer(ok_body);
  store_bearer("   ");
  auto outcome = bearer(std::string(tools_list) + "\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Brindlemoor remote OAuth MCP: The plugin API key is unavailable. Reconnect the plugin.\n");
  outcome = oauth(std::string(tools_list) + "\n");
  EXPECT_EQ(outcome.err, "Brindlemoor remote OAuth MCP: The saved plugin OAuth credential is invalid.\n");
  ASSERT_TRUE(storage::delete_stored_credential(*vault(), connection).has_value());
  outcome = oauth(std::string(tools_list) + "\n");
  EXPECT_EQ(outcome.err,
            "Brindlemoor remote OAuth MCP: The plugin authorization is unavailable. Reconnect the plugin.\n");

  store_bearer(api_key);
  const std::vector<std::vector<std::string>> refused = {
      {"--brindlemoor-remote-bearer-mcp", "--connection", connection},
      {"--brindlemoor-remote-oauth-mcp", "--connection", connection, "--endpoint", provider.endpoint()},
      {"--brindlemoor-remote-bearer-mcp", "--connection", connection, "--endpoint", "http://example.com/mcp"},
  };
  for (const auto& arguments : refused) {
    outcome = run(arguments, std::string(tools_list) + "\n");
    EXPECT_EQ(outcome.out + outcome.err, "") << arguments.size();
  }
  EXPECT_TRUE(requests("/mcp").empty());
}

}  // namespace
}  // namespace brindlemoor::testing
