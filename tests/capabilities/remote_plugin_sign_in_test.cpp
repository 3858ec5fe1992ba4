#include "capabilities/plugins/remote_plugin_sign_in.hpp"

#include <algorithm>
#include <fstream>

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capability_command_test_support.hpp"
#include "fixtures/fake_browser.hpp"
#include "fixtures/fake_plugin_provider.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view connect_command = "phase_twelve_connect_remote_plugin_oauth";
constexpr std::string_view signed_in_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

class RemotePluginSignIn : public CapabilityCommandTest {
 protected:
  // Saves the connection with the given id text, transport and
  // configuration; an http one is saved plainly first and then given its
  // configuration, which the save itself may refuse.
  void save(std::string_view id, std::string transport, json configuration) {
    if (transport == "http") {
      save(id, "stdio", {{"command", "tool"}, {"args", json::array()}});
      sql("UPDATE plugin_connections SET transport = 'http', configuration_json = '" + configuration.dump() + "'");
      return;
    }
    answer("phase_twelve_save_plugin", {{"id", id},
                                        {"pluginId", "docs"},
                                        {"name", "Docs"},
                                        {"description", ""},
                                        {"transport", std::move(transport)},
                                        {"configuration", std::move(configuration)},
                                        {"connected", false},
                                        {"enabled", false},
                                        {"toolPolicy", "ask"}});
  }
  json oauth_configuration() const { return {{"authMode", "oauth"}, {"url", provider.endpoint()}, {"x", 1}}; }

  std::optional<std::string> stored(std::string_view id = signed_in_id) {
    auto vault = platform::open_credential_vault(dir.path());
    return storage::read_credential_string(**vault, id).value();
  }
  std::vector<std::string> opened() const {
    std::ifstream in(browser_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every byte of the database files and the answers.
  std::string database_bytes() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const auto name = entry.path().filename().string();
      if (entry.is_regular_file() && name.starts_with("brindlemoor.sqlite")) {
        all += testing::read_whole_file(entry.path());
      }
    }
    return all;
  }

  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  std::filesystem::path browser_log = dir.path() / "browser.log";
  testing::ScopedEnvironment log{"FAKE_BROWSER_LOG", browser_log.string()};
  testing::ScopedEnvironment path{"PATH", testing::fake_browser_search_path()};
  testing::FakePluginProvider provider{certificate};
};

// The query pairs of an address, decoded, in their order.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    pairs.emplace_back(std::string(pair.substr(0, equals)), support::percent_decode(pair.substr(equals + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

TEST_F(RemotePluginSignIn, SignsInThroughTheBrowserAndKeepsTheTokensOnlyInTheCredentialStore) {
  provider.set({.challenge = "Bearer resource_metadata=\"{origin}/prm\", scope=\"files:read\""});
  // The row's id in braces and upper case still names the one credential slot.
  const std::string written_id = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  save(written_id, "http", oauth_configuration());
  const std::int64_t before = support::unix_time_now_secs();
  const json snapshot = answer(connect_command, {{"id", written_id}});
  const std::int64_t after = support::unix_time_now_secs();

  ASSERT_EQ(snapshot["plugins"].size(), 1U);
  const json& row = snapshot["plugins"][0];
  EXPECT_EQ(row["configuration"], (json{{"authMode", "brindlemoor-oauth"}, {"url", provider.endpoint()}, {"x", 1}}));
  EXPECT_EQ(row["connected"], true);
  EXPECT_EQ(row["enabled"], true);
  EXPECT_EQ(texts("SELECT health FROM plugin_connections"), std::vector<std::string>{"connected"});

  // The first metadata fetched is the challenge's.
  const auto requests = provider.requests();
  ASSERT_GE(requests.size(), 2U);
  EXPECT_EQ(requests[1].path, "/prm");

  const auto addresses = opened();
  ASSERT_EQ(addresses.size(), 1U);
  EXPECT_TRUE(addresses[0].starts_with(provider.origin() + "/authorize?"));
  const auto pairs = query_pairs(addresses[0]);
  std::vector<std::string> names;
  for (const auto& [name, value] : pairs) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                             "resource", "response_type", "state", "scope"}));
  EXPECT_EQ(pairs[0].second, testing::FakePluginProvider::registered_client);
  EXPECT_EQ(pairs[1].second.size(), 43U);
  EXPECT_EQ(pairs[2].second, "S256");
  // Only the loopback address listens for the redirect.
  EXPECT_TRUE(pairs[3].second.starts_with("http://127.0.0.1:")) << pairs[3].second;
  EXPECT_TRUE(pairs[3].second.ends_with("/"));
  EXPECT_EQ(pairs[4].second, provider.endpoint());
  EXPECT_EQ(pairs[5].second, "code");
  EXPECT_EQ(pairs[6].second.size(), 43U);
  EXPECT_EQ(pairs[7].second, "files:read");

  const auto credential = stored(signed_in_id);
  ASSERT_TRUE(credential);
  const json parsed = json::parse(*credential);
  const auto expires_at = parsed["expires_at"].get<std::int64_t>();
  EXPECT_GE(expires_at, before + 3600);
  EXPECT_LE(expires_at, after + 3600);
  nlohmann::ordered_json expected;
  expected["client_id"] = testing::FakePluginProvider::registered_client;
  expected["access_token"] = testing::FakePluginProvider::access_token;
  expected["refresh_token"] = testing::FakePluginProvider::refresh_token;
  expected["token_endpoint"] = provider.origin() + "/token";
  expected["revocation_endpoint"] = provider.origin() + "/revoke";
  expected["endpoint"] = provider.endpoint();
  expected["scope"] = "files:read";
  expected["expires_at"] = expires_at;
  EXPECT_EQ(*credential, expected.dump());

  for (const std::string token :
       {testing::FakePluginProvider::access_token, testing::FakePluginProvider::refresh_token}) {
    EXPECT_EQ(snapshot.dump().find(token), std::string::npos);
    EXPECT_EQ(database_bytes().find(token), std::string::npos);
  }
}

TEST_F(RemotePluginSignIn, TheTokenLifetimeIsHeldBetweenAMinuteAndAYear) {
  save(signed_in_id, "http", oauth_configuration());
  const std::pair<std::optional<std::uint64_t>, std::int64_t> cases[] = {
      {5, 60}, {100'000'000, 31'536'000}, {std::nullopt, 3600}};
  for (const auto& [expires_in, lifetime] : cases) {
    provider.set({.expires_in = expires_in});
    const std::int64_t before = support::unix_time_now_secs();
    answer(connect_command, {{"id", signed_in_id}});
    const std::int64_t after = support::unix_time_now_secs();
    const auto expires_at = json::parse(stored().value())["expires_at"].get<std::int64_t>();
    EXPECT_GE(expires_at, before + lifetime) << lifetime;
    EXPECT_LE(expires_at, after + lifetime) << lifetime;
  }
  // A challenge whose scheme word is not written "Bearer " has no scope.
  provider.set({.challenge = "bearer scope=x"});
  answer(connect_command, {{"id", signed_in_id}});
  EXPECT_FALSE(json::parse(stored().value()).contains("scope"));
  EXPECT_EQ(query_pairs(opened().back()).back().first, "state");
}

TEST_F(RemotePluginSignIn, RefusalsLeaveTheRowAndTheStoreAsTheyWere) {
  const std::string port = std::to_string(std::stoi(provider.origin().substr(provider.origin().rfind(':') + 1)));
  const std::string invalid_endpoint = "The plugin MCP endpoint is invalid.";
  const std::string not_hosted = "This plugin is not configured for hosted OAuth.";
  struct Case {
    std::string what;
    std::string transport;
    json configuration;
    testing::FakeProviderSwitches switches;
    std::string text;
  };
  const Case cases[] = {
      {"loopback literal",
       "http",
       {{"authMode", "oauth"}, {"url", "https://127.0.0.1:8443/mcp"}},
       {},
       invalid_endpoint},
      {"plain http",
       "http",
       {{"authMode", "oauth"}, {"url", "http://localhost:" + port + "/mcp"}},
       {},
       invalid_endpoint},
      {"bearer mode", "http", {{"authMode", "bearer"}, {"url", provider.endpoint()}}, {}, not_hosted},
      {"stdio", "stdio", {{"command", "tool"}, {"args", json::array()}}, {}, not_hosted},
      {"probe answered",
       "http",
       oauth_configuration(),
       {.probe_succeeds = true},
       "This MCP server did not request OAuth. Configure it with no authentication instead."},
      {"no registration",
       "http",
       oauth_configuration(),
       {.offers_registration = false},
       "This provider does not allow automatic OAuth client registration. Use an API key where offered, or enter a "
       "provider-approved OAuth client ID."},
      {"wrong state",
       "http",
       oauth_configuration(),
       {.wrong_state = std::string(43, 'A')},
       "The plugin OAuth callback was rejected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    save(signed_in_id, c.transport, c.configuration);
    provider.set(c.switches);
    const std::size_t sent_before = provider.requests().size();
    const auto rows_before =
        texts("SELECT configuration_json || connected || enabled || health FROM plugin_connections");
    EXPECT_EQ(failure(connect_command, {{"id", signed_in_id}}), json(c.text));
    EXPECT_EQ(texts("SELECT configuration_json || connected || enabled || health FROM plugin_connections"),
              rows_before);
    EXPECT_EQ(stored(), std::nullopt);
    if (c.switches.probe_succeeds) {
      EXPECT_EQ(provider.requests().size(), sent_before + 1);
    }
  }
}

TEST_F(RemotePluginSignIn, TheRequestIsReadStrictlyBeforeAnythingStarts) {
  save(signed_in_id, "http", oauth_configuration());
  for (const json& request : {json{{"id", signed_in_id}, {"scope", "x"}}, json{{"clientId", "c"}}}) {
    const auto reply = fixture.call_request(connect_command, request);
    EXPECT_FALSE(reply.answer.ok) << request;
  }
  EXPECT_TRUE(provider.requests().empty());
  for (const json& request :
       {json{{"id", "abc"}}, json{{"id", signed_in_id}, {"clientId", std::string(2049, 'c')}},
        json{{"id", signed_in_id}, {"clientSecret", "a\nb"}}, json{{"id", signed_in_id}, {"clientId", "  "}}}) {
    EXPECT_EQ(failure(connect_command, request), json("The plugin OAuth request is invalid.")) << request;
  }
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(RemotePluginSignIn, TheSignedInConnectionIsHealthyAndBridgedOnlyWhileItsCredentialAndSwitchesHold) {
  save(signed_in_id, "http", oauth_configuration());
  answer(connect_command, {{"id", signed_in_id}});
  // The servers a task given the connection would get.
  const auto bridged = [&] {
    auto rows = list_plugin_connections(db()).value();
    std::vector<agents::PluginConnection> views;
    for (const auto& row : rows) views.push_back(launch_view(row));
    agents::McpServerEntry entry;
    entry.program_path = "/opt/brindlemoor";
    return agents::build_agent_mcp_servers(entry, views, true, false, plugin_connection_checks(dir.path()))
        .plugin_servers.size();
  };
  const auto health = [&] { return fixture.call("phase_twelve_snapshot").value()["plugins"][0]["health"]; };
  EXPECT_EQ(health(), "connected");
  EXPECT_EQ(bridged(), 1U);

  sql("UPDATE plugin_connections SET enabled = 0");
  EXPECT_EQ(health(), "error");
  EXPECT_EQ(bridged(), 0U);
  sql("UPDATE plugin_connections SET enabled = 1");
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(storage::delete_stored_credential(**vault, signed_in_id));
  EXPECT_EQ(health(), "error");
  EXPECT_EQ(bridged(), 0U);
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
