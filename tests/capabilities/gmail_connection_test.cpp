#include "capabilities/google/gmail_connection.hpp"

#include <fstream>

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capability_command_test_support.hpp"
#include "fixtures/fake_browser.hpp"
#include "fixtures/fake_google.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view gmail_connect = "phase_twelve_connect_gmail";
constexpr std::string_view gmail_id = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr std::string_view invalid_request = "The Gmail connection request is invalid.";
constexpr std::string_view invalid_credential = "The saved Gmail credential is invalid.";
const std::string readonly_scope = "https://www.googleapis.com/auth/gmail.readonly";
const std::string compose_scope = "https://www.googleapis.com/auth/gmail.compose";

json connect_request(json changes = json::object()) {
  json request = {{"clientId", "  cid.example  "}, {"permissionPack", "drafts"}, {"toolPolicy", "ask"}};
  request.update(changes);
  return request;
}

// The query pairs of an address, decoded, in their order.
std::vector<std::pair<std::string, std::string>> gmail_query_pairs(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    std::string value(pair.substr(equals + 1));
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(std::string(pair.substr(0, equals)), support::percent_decode(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

class GmailConnection : public CapabilityCommandTest {
 protected:
  std::optional<std::string> stored(std::string_view id) {
    auto vault = platform::open_credential_vault(dir.path());
    return storage::read_credential_string(**vault, id).value();
  }
  void store(std::string_view id, std::string_view text) {
    auto vault = platform::open_credential_vault(dir.path());
    ASSERT_TRUE(storage::write_credential_string(**vault, id, text));
  }
  std::vector<std::string> opened() const {
    std::ifstream in(browser_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Saves a plain connection of the plug-in id with the given id.
  void save_plain(std::string_view id, std::string plugin_id) {
    answer("phase_twelve_save_plugin", {{"id", id},
                                        {"pluginId", std::move(plugin_id)},
                                        {"name", "Other"},
                                        {"description", ""},
                                        {"transport", "stdio"},
                                        {"configuration", {{"command", "tool"}, {"args", json::array()}}},
                                        {"connected", false},
                                        {"enabled", false},
                                        {"toolPolicy", "ask"}});
  }
  std::string endpoint() const { return google.origin() + "/mcp/v1"; }

  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  std::filesystem::path browser_log = dir.path() / "browser.log";
  testing::ScopedEnvironment log{"FAKE_BROWSER_LOG", browser_log.string()};
  testing::ScopedEnvironment path{"PATH", testing::fake_browser_search_path()};
  testing::FakeGoogle google{certificate};
  testing::ScopedEnvironment origin{"BRINDLEMOOR_GOOGLE_ORIGIN", google.origin()};
};

TEST_F(GmailConnection, AFirstConnectionSignsInKeepsTheGrantAndRecordsTheConnection) {
  const json snapshot = answer(gmail_connect, connect_request({{"clientSecret", nullptr}}));

  ASSERT_EQ(snapshot["plugins"].size(), 1U);
  const json& row = snapshot["plugins"][0];
  const std::string id = row["id"];
  EXPECT_TRUE(support::parse_uuid(id)) << id;
  EXPECT_EQ(id, support::to_string(*support::parse_uuid(id)));
  EXPECT_EQ(row["pluginId"], "gmail");
  EXPECT_EQ(row["name"], "Gmail");
  EXPECT_EQ(row["description"],
            "Search Gmail, read threads, manage labels, and create drafts through Google's hosted MCP server.");
  EXPECT_EQ(row["transport"], "builtin");
  EXPECT_EQ(row["health"], "connected");
  EXPECT_EQ(row["toolPolicy"], "ask");
  EXPECT_EQ(texts("SELECT configuration_json FROM plugin_connections"),
            std::vector<std::string>{R"({"authMode":"brindlemoor-oauth","emailAddress":"someone@example.com",)"
                                     R"("endpoint":")" +
                                     endpoint() + R"(","permissionPack":"drafts"})"});

  // The refresh token Google issued, the requested scopes and no secret.
  const json credential = json::parse(stored(id).value());
  const std::string refresh_token = credential["refresh_token"];
  EXPECT_TRUE(refresh_token.starts_with("refresh-"));
  nlohmann::ordered_json expected;
  expected["client_id"] = "cid.example";
  expected["refresh_token"] = refresh_token;
  expected["scopes"] = {readonly_scope, compose_scope};
  expected["email_address"] = "someone@example.com";
  EXPECT_EQ(*stored(id), expected.dump());

  const auto addresses = opened();
  ASSERT_EQ(addresses.size(), 1U);
  EXPECT_TRUE(addresses[0].starts_with(google.origin() + "/o/oauth2/v2/auth?access_type=offline&"));
  const auto pairs = gmail_query_pairs(addresses[0]);
  std::vector<std::string> names;
  for (const auto& [name, value] : pairs) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"access_type", "client_id", "code_challenge", "code_challenge_method",
                                             "include_granted_scopes", "prompt", "redirect_uri", "resource",
                                             "response_type", "scope", "state"}));
  EXPECT_EQ(pairs[1].second, "cid.example");
  EXPECT_EQ(pairs[2].second.size(), 43U);
  EXPECT_EQ(pairs[4].second, "true");
  EXPECT_EQ(pairs[5].second, "consent");
  EXPECT_TRUE(pairs[6].second.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(pairs[7].second, endpoint());
  EXPECT_EQ(pairs[9].second, readonly_scope + " " + compose_scope);
  EXPECT_EQ(pairs[10].second.size(), 43U);

  // The code exchange proved the verifier (the fake checks it), and every
  // request carried the desktop user agent.
  const auto exchanges = google.requests_to("/token");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_TRUE(exchanges[0].body.starts_with("client_id=cid.example&code=code-"));
  EXPECT_EQ(exchanges[0].body.find("client_secret"), std::string::npos);
  for (const auto& request : google.requests()) {
    if (request.path != "/o/oauth2/v2/auth") {
      EXPECT_EQ(request.user_agent, "Brindlemoor-Desktop/0.1");
    }
  }
  const auto profile = google.requests_to("/gmail/v1/users/me/profile");
  ASSERT_EQ(profile.size(), 1U);
  EXPECT_TRUE(profile[0].authorization.starts_with("Bearer access-"));
}

TEST_F(GmailConnection, BadRequestsAreRefusedBeforeAnyBrowserOpens) {
  save_plain(gmail_id, "youtube");
  for (const json& request : {connect_request({{"toolPolicy", "Allow"}}), connect_request({{"permissionPack", "send"}}),
                              connect_request({{"permissionPack", "Read"}}), connect_request({{"id", gmail_id}}),
                              connect_request({{"id", "abc"}})}) {
    EXPECT_EQ(failure(gmail_connect, request), json(invalid_request)) << request;
  }
  // The reader refuses undeclared keys and wants the declared ones.
  for (const json& request :
       {connect_request({{"scope", "x"}}), json{{"permissionPack", "read"}, {"toolPolicy", "ask"}}}) {
    const auto reply = fixture.call_request(gmail_connect, request);
    EXPECT_FALSE(reply.answer.ok) << request;
    EXPECT_FALSE(reply.plain_failure().empty()) << request;
  }
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(google.requests().empty());
  EXPECT_EQ(texts("SELECT plugin_id FROM plugin_connections"), std::vector<std::string>{"youtube"});
}

TEST_F(GmailConnection, AReconnectKeepsTheEarlierRefreshTokenWhenGoogleSendsNone) {
  const std::string id = answer(gmail_connect, connect_request())["plugins"][0]["id"];
  const std::string first_token = json::parse(stored(id).value())["refresh_token"];
  const auto created = texts("SELECT created_at FROM plugin_connections");
  sql("UPDATE plugin_connections SET updated_at = '2000-01-01T00:00:00Z'");

  google.set({{"omitRefreshToken", true}, {"emailAddress", "other@example.com"}});
  const json snapshot =
      answer(gmail_connect,
             connect_request({{"id", id}, {"clientId", ""}, {"permissionPack", "read"}, {"toolPolicy", "deny"}}));
  ASSERT_EQ(snapshot["plugins"].size(), 1U);
  EXPECT_EQ(texts("SELECT created_at FROM plugin_connections"), created);
  EXPECT_NE(texts("SELECT updated_at FROM plugin_connections"), std::vector<std::string>{"2000-01-01T00:00:00Z"});
  EXPECT_EQ(snapshot["plugins"][0]["toolPolicy"], "deny");
  const json credential = json::parse(stored(id).value());
  EXPECT_EQ(credential["refresh_token"], first_token);
  // The earlier client is reused when none is typed.
  EXPECT_EQ(credential["client_id"], "cid.example");
  EXPECT_EQ(credential["scopes"], json::array({readonly_scope}));
  EXPECT_EQ(credential["email_address"], "other@example.com");

  // A first connection without one has nothing to fall back on.
  EXPECT_EQ(failure(gmail_connect, connect_request()),
            json("Google did not return a reusable Gmail authorization. Reconnect and approve offline access."));
  EXPECT_EQ(texts("SELECT count(*) FROM plugin_connections"), std::vector<std::string>{"1"});
}

TEST_F(GmailConnection, AStoredCredentialThatDoesNotLoadStopsOnlyTheBuiltInGmailConnection) {
  const std::string nine_scopes =
      R"({"client_id":"c","refresh_token":"r","scopes":["1","2","3","4","5","6","7","8","9"]})";
  const std::string twice = R"({"client_id":"c","refresh_token":"r","refresh_token":"s","scopes":["1"]})";
  for (const auto& text : {nine_scopes, twice}) {
    SCOPED_TRACE(text);
    // No row yet: the loader's sentence.
    store(gmail_id, text);
    EXPECT_EQ(failure(gmail_connect, connect_request({{"id", gmail_id}})), json(invalid_credential));
  }
  // Under the built-in OAuth Gmail row, likewise, and the record stays.
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(storage::delete_stored_credential(**vault, gmail_id));
  answer(gmail_connect, connect_request({{"id", gmail_id}}));
  store(gmail_id, twice);
  EXPECT_EQ(failure(gmail_connect, connect_request({{"id", gmail_id}})), json(invalid_credential));
  EXPECT_EQ(stored(gmail_id), twice);

  // Under a Gmail row this program does not sign in, it is thrown away and
  // the sign-in goes on.
  sql("UPDATE plugin_connections SET transport = 'stdio'");
  answer(gmail_connect, connect_request({{"id", gmail_id}}));
  EXPECT_EQ(json::parse(stored(gmail_id).value())["scopes"].size(), 2U);
  EXPECT_EQ(opened().size(), 2U);
}

TEST_F(GmailConnection, GoogleFailuresLeaveNothingStored) {
  struct Case {
    json switches;
    std::string text;
  };
  const Case cases[] = {
      {{{"authorizationError", "access_denied"}}, "The Gmail OAuth callback was rejected."},
      {{{"emailAddress", nullptr}}, "The connected Google account does not expose a Gmail address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    google.set(c.switches);
    EXPECT_EQ(failure(gmail_connect, connect_request({{"id", gmail_id}})), json(c.text));
    EXPECT_EQ(stored(gmail_id), std::nullopt);
    EXPECT_TRUE(texts("SELECT id FROM plugin_connections").empty());
    google.set({{"authorizationError", nullptr}, {"emailAddress", "someone@example.com"}});
  }
  // An empty address is an address.
  google.set({{"emailAddress", ""}});
  const json row = answer(gmail_connect, connect_request({{"id", gmail_id}}))["plugins"][0];
  EXPECT_EQ(row["configuration"]["emailAddress"], "");
  EXPECT_EQ(json::parse(stored(gmail_id).value())["email_address"], "");
}

TEST_F(GmailConnection, ARowThatCannotBeSavedTakesTheNewCredentialWithIt) {
  sql("CREATE TRIGGER refuse_row BEFORE INSERT ON plugin_connections BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(failure(gmail_connect, connect_request({{"id", gmail_id}})).get<std::string>().empty());
  // The sign-in went as far as the credential store.
  EXPECT_EQ(google.requests_to("/gmail/v1/users/me/profile").size(), 1U);
  EXPECT_EQ(stored(gmail_id), std::nullopt);
  EXPECT_TRUE(texts("SELECT id FROM plugin_connections").empty());
}

TEST_F(GmailConnection, OnlyAReadyConnectionIsHealthyAndReachesAgents) {
  answer(gmail_connect, connect_request({{"id", gmail_id}}));
  const auto bridged = [&] {
    auto rows = list_plugin_connections(db()).value();
    std::vector<agents::PluginConnection> views;
    for (const auto& row : rows) views.push_back(launch_view(row));
    agents::McpServerEntry entry;
    entry.program_path = "/opt/brindlemoor";
    return agents::build_agent_mcp_servers(entry, views, true, false, plugin_connection_checks(dir.path()))
        .plugin_servers;
  };
  const auto health = [&] { return fixture.call("phase_twelve_snapshot").value()["plugins"][0]["health"]; };
  EXPECT_EQ(health(), "connected");
  const auto servers = bridged();
  ASSERT_EQ(servers.size(), 1U);
  EXPECT_EQ(servers[0].command, "/opt/brindlemoor");
  EXPECT_EQ(servers[0].args, (std::vector<std::string>{"--brindlemoor-gmail-mcp", "--connection", std::string(gmail_id),
                                                       "--permission", "drafts"}));

  sql("UPDATE plugin_connections SET enabled = 0");
  EXPECT_EQ(health(), "error");
  EXPECT_TRUE(bridged().empty());
  sql("UPDATE plugin_connections SET enabled = 1, connected = 0");
  EXPECT_EQ(health(), "error");
  EXPECT_TRUE(bridged().empty());
  sql("UPDATE plugin_connections SET connected = 1");
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(storage::delete_stored_credential(**vault, gmail_id));
  EXPECT_EQ(health(), "error");
  EXPECT_TRUE(bridged().empty());
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
