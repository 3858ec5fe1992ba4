#include "capabilities/plugins/plugin_commands.hpp"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "capability_command_test_support.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view save_plugin_command = "phase_twelve_save_plugin";
constexpr std::string_view remove_plugin_command = "phase_twelve_remove_plugin";
constexpr std::string_view connection_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

json plugin(std::string transport, json configuration) {
  return {{"pluginId", "tool"},
          {"name", " Tool "},
          {"description", ""},
          {"transport", std::move(transport)},
          {"configuration", std::move(configuration)},
          {"connected", true},
          {"enabled", true},
          {"toolPolicy", "ask"}};
}

json http(std::string url) { return plugin("http", {{"url", std::move(url)}}); }

json bearer(std::optional<std::string> credential) {
  json request = plugin("http", {{"url", "https://mcp.example.com/"}, {"authMode", "bearer"}});
  request["id"] = connection_id;
  if (credential) request["credential"] = *credential;
  return request;
}

class PluginCommands : public CapabilityCommandTest {
 protected:
  platform::CredentialVault& vault() {
    if (!vault_) vault_ = std::move(platform::open_credential_vault(dir.path()).value());
    return *vault_;
  }
  std::optional<std::string> secret(std::string_view id = connection_id) {
    return storage::read_credential_string(vault(), id).value();
  }
  // Every file of the data folder but the credential store, as one text.
  std::string everything_but_the_credential_store() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file() && entry.path().parent_path().filename() != "credentials") {
        all += testing::read_whole_file(entry.path());
      }
    }
    return all;
  }

  std::unique_ptr<platform::CredentialVault> vault_;
};

TEST_F(PluginCommands, ConfigurationsAreHeldToTheirTransportsRules) {
  const json invalid = std::string(invalid_plugin_configuration);
  const std::pair<std::string, json> refused[] = {
      {"loopback without a port", http("http://localhost/mcp")},
      {"plain http elsewhere", http("http://192.168.1.5:80/mcp")},
      {"secret in the query", http("https://example.com/mcp?API_KEY=1")},
      {"form-encoded secret name", http("https://example.com/mcp?access%5Ftoken=1")},
      {"user name", http("https://u@example.com/mcp")},
      {"line feed", http("https://example.com/\nmcp")},
      {"unknown auth mode", plugin("http", {{"url", "https://example.com/"}, {"authMode", "basic"}})},
      {"http without url", plugin("http", json::object())},
      {"builtin with a key", plugin("builtin", {{"url", "https://example.com/"}})},
      {"stdio without args", plugin("stdio", {{"command", "tool"}})},
      {"stdio with a third key", plugin("stdio", {{"command", "tool"}, {"args", json::array()}, {"env", 1}})},
      {"stdio arg with a line feed", plugin("stdio", {{"command", "tool"}, {"args", {"a\nb"}}})},
      {"stdio secret after =", plugin("stdio", {{"command", "tool"}, {"args", {"--api-key=sk-1"}}})},
      {"stdio secret as the next argument", plugin("stdio", {{"command", "tool"}, {"args", {"--token", "t-1"}}})},
      {"stdio secret option in capitals", plugin("stdio", {{"command", "tool"}, {"args", {"-PASSWORD=p"}}})},
      {"stdio secret as a name's last word", plugin("stdio", {{"command", "tool"}, {"args", {"--github-token", "g"}}})},
      {"configuration not an object", plugin("builtin", json::array())},
      {"transport case", plugin("Builtin", json::object())},
      {"tool policy", with(plugin("builtin", json::object()), "toolPolicy", "always")},
      {"501-byte description", with(plugin("builtin", json::object()), "description", std::string(501, ' '))},
      {"blank name", with(plugin("builtin", json::object()), "name", "  ")},
      {"id not a UUID", with(plugin("builtin", json::object()), "id", "abc")},
  };
  for (const auto& [what, request] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failure(save_plugin_command, request), invalid);
  }
  EXPECT_TRUE(texts("SELECT id FROM plugin_connections").empty());

  const std::pair<std::string, json> saved[] = {
      {"loopback with a port", http("http://127.0.0.1:3000/mcp")},
      {"key is no secret name", http("https://example.com/mcp?key=1")},
      {"builtin", plugin("builtin", json::object())},
      {"stdio", plugin("stdio", {{"command", "tool"}, {"args", json::array()}})},
      {"stdio options that are no secrets",
       plugin("stdio", {{"command", "tool"}, {"args", {"--max-tokens", "100", "--tokenizer=x", "token", "--token"}}})},
      {"500-byte description", with(plugin("builtin", json::object()), "description", std::string(500, ' '))},
  };
  for (const auto& [what, request] : saved) {
    SCOPED_TRACE(what);
    const json snapshot = answer(save_plugin_command, request);
    const auto& plugins = snapshot["plugins"];
    EXPECT_TRUE(std::ranges::any_of(plugins, [&](const json& p) {
      return p["configuration"] == request["configuration"] && p["name"] == "Tool" && p["health"] == "configured";
    }));
  }
}

TEST_F(PluginCommands, ASaveWithAnIdKeepsItsCreationAndConnectedSetsTheHealth) {
  answer(save_plugin_command, with(with(plugin("builtin", json::object()), "id", connection_id), "connected", false));
  EXPECT_EQ(texts("SELECT health FROM plugin_connections"), std::vector<std::string>{"disconnected"});
  const auto created = texts("SELECT created_at FROM plugin_connections");
  answer(save_plugin_command, with(with(plugin("builtin", json::object()), "id", connection_id), "name", "Renamed"));
  EXPECT_EQ(texts("SELECT created_at FROM plugin_connections"), created);
  EXPECT_EQ(texts("SELECT name || ' ' || health FROM plugin_connections"),
            std::vector<std::string>{"Renamed configured"});
}

TEST_F(PluginCommands, ABearerSecretLivesOnlyInTheCredentialStore) {
  EXPECT_EQ(failure(save_plugin_command, bearer(std::nullopt)), json(std::string(missing_plugin_credential)));
  for (const auto* broken : {"tok\n", " ", ""}) {
    EXPECT_EQ(failure(save_plugin_command, bearer(broken)), json(std::string(invalid_plugin_credential))) << broken;
  }
  EXPECT_EQ(failure(save_plugin_command,
                    with(plugin("stdio", {{"command", "t"}, {"args", json::array()}}), "credential", "tok\n")),
            json(std::string(invalid_plugin_credential)));

  const json first = answer(save_plugin_command, bearer("tok-1"));
  EXPECT_EQ(secret(), "tok-1");
  EXPECT_EQ(first.dump().find("tok-1"), std::string::npos);
  EXPECT_EQ(everything_but_the_credential_store().find("tok-1"), std::string::npos);

  answer(save_plugin_command, bearer(std::nullopt));
  EXPECT_EQ(secret(), "tok-1");

  answer(save_plugin_command,
         with(bearer("ignored"), "configuration", {{"url", "https://mcp.example.com/"}, {"authMode", "none"}}));
  EXPECT_EQ(secret(), std::nullopt);
  EXPECT_EQ(failure(save_plugin_command, bearer(std::nullopt)), json(std::string(missing_plugin_credential)));
}

TEST_F(PluginCommands, AnOwnSignInKeepsItsCredentialWhateverIsSent) {
  ASSERT_TRUE(storage::write_credential_string(vault(), connection_id, R"({"signed":"in"})"));
  answer(save_plugin_command,
         with(with(plugin("http", {{"url", "https://mcp.example.com/"}, {"authMode", "brindlemoor-oauth"}}), "id",
                   connection_id),
              "credential", "other"));
  EXPECT_EQ(secret(), R"({"signed":"in"})");
}

// Google's token revocation endpoint on a loopback TLS port, trusted
// through the test's own authority.
class RevocationEndpoint {
 public:
  explicit RevocationEndpoint(const testing::TestCertificate& certificate)
      : server_(certificate.certificate, certificate.key) {
    server_.Post("/revoke", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      requests_.push_back(
          {request.body, request.get_header_value("User-Agent"), request.get_header_value("Content-Type")});
      response.status = 200;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RevocationEndpoint() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  struct Received {
    std::string body;
    std::string user_agent;
    std::string content_type;
  };
  std::vector<Received> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Received> requests_;
};

TEST_F(PluginCommands, RemovingAGoogleConnectorRevokesItsGrantThenDeletesEverything) {
  const testing::TestCertificate certificate(dir.path());
  RevocationEndpoint google(certificate);
  testing::ScopedEnvironment origin{"BRINDLEMOOR_GOOGLE_ORIGIN", google.origin()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  const std::string other = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const std::pair<std::string, json> connectors[] = {
      {"youtube", json::array()},
      {"gmail", {"https://www.googleapis.com/auth/gmail.readonly"}},
  };
  for (const auto& [kind, scopes] : connectors) {
    SCOPED_TRACE(kind);
    const std::size_t sent_before = google.requests().size();
    answer(save_plugin_command, with(with(plugin("builtin", json::object()), "id", connection_id), "pluginId", kind));
    ASSERT_TRUE(storage::write_credential_string(
        vault(), connection_id,
        json{{"client_id", "client"}, {"refresh_token", "1//refresh token"}, {"scopes", scopes}}.dump()));
    sql("DELETE FROM capability_bindings");
    sql("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, created_at) "
        "VALUES ('b1', 'plugin', '" +
        std::string(connection_id) + "', 'task', 't', 'c'), ('b2', 'skill', '" + std::string(connection_id) +
        "', 'task', 't', 'c'), ('b3', 'plugin', '" + other + "', 'task', 't', 'c')");

    const json after = answer(remove_plugin_command, {{"id", connection_id}});
    const auto requests = google.requests();
    ASSERT_EQ(requests.size(), sent_before + 1);
    EXPECT_EQ(requests.back().body, "token=1%2F%2Frefresh+token");
    EXPECT_EQ(requests.back().user_agent, "Brindlemoor-Desktop/0.1");
    EXPECT_EQ(requests.back().content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(secret(), std::nullopt);
    EXPECT_TRUE(after["plugins"].empty());
    EXPECT_EQ(texts("SELECT id FROM capability_bindings ORDER BY id"), (std::vector<std::string>{"b2", "b3"}));
  }

  // A connection of no connector, and one whose credential does not read, send nothing.
  answer(save_plugin_command, with(plugin("builtin", json::object()), "id", connection_id));
  ASSERT_TRUE(storage::write_credential_string(vault(), connection_id, "not json"));
  answer(remove_plugin_command, {{"id", connection_id}});
  answer(save_plugin_command,
         with(with(plugin("builtin", json::object()), "id", connection_id), "pluginId", "youtube"));
  ASSERT_TRUE(storage::write_credential_string(vault(), connection_id, "not json"));
  answer(remove_plugin_command, {{"id", connection_id}});
  EXPECT_EQ(google.requests().size(), 2U);
  EXPECT_EQ(secret(), std::nullopt);
}

TEST_F(PluginCommands, RemovalRefusesANonUuidAndAnswersTheSnapshotForAnUnknownOne) {
  answer(save_plugin_command, plugin("builtin", json::object()));
  EXPECT_EQ(failure(remove_plugin_command, {{"id", "abc"}}), json(std::string(invalid_plugin_id)));
  const json before = fixture.call("phase_twelve_snapshot").value();
  EXPECT_EQ(answer(remove_plugin_command, {{"id", connection_id}}), before);
}

TEST_F(PluginCommands, RemovalRunsOffTheDispatchingThread) {
  const auto reply = fixture.call_request(remove_plugin_command, {{"id", connection_id}});
  EXPECT_TRUE(reply.answer.ok);
  EXPECT_FALSE(reply.answered_in_dispatch);
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
