#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/remote_plugins/plugin_oauth_registration.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"
#include "fixtures/fake_plugin_provider.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::connectors {
namespace {

TEST(ChallengeParameters, ReadTheFirstMatchingPieceWithoutItsQuotes) {
  struct Case {
    std::string_view header;
    std::string_view name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"(Bearer resource_metadata="https://a.example/prm", scope="files:read")", "resource_metadata",
       "https://a.example/prm"},
      {R"(Bearer resource_metadata="https://a.example/prm", scope="files:read")", "scope", "files:read"},
      {"Bearer Scope=x", "scope", "x"},
      // The scheme word is dropped only when written exactly "Bearer ".
      {"bearer scope=x", "scope", std::nullopt},
      {R"(Bearer realm="a,b", scope="s")", "realm", "a"},
      {R"(Bearer error="a \"b\" c")", "error", R"(a "b" c)"},
      {"Bearer scope", "scope", std::nullopt},
      {"", "scope", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_www_authenticate_param(c.header, c.name), c.expected) << c.header << " / " << c.name;
  }
}

TEST(ProviderReplies, AreReadUpToTheLimitAsUtf8) {
  http_client::HttpResponse reply;
  reply.body = std::string(provider_reply_limit, 'a');
  EXPECT_TRUE(read_limited_response_text(reply));
  reply.body += 'a';
  EXPECT_EQ(read_limited_response_text(reply).error(), provider_reply_too_large);
  reply.body = "ok";
  reply.content_length = provider_reply_limit + 1;
  EXPECT_EQ(read_limited_response_text(reply).error(), provider_reply_too_large);
  reply.content_length.reset();
  reply.body_over_limit = true;
  EXPECT_EQ(read_limited_response_text(reply).error(), provider_reply_too_large);
  reply.body_over_limit = false;
  reply.body = "\x80";
  EXPECT_EQ(read_limited_response_text(reply).error(), provider_reply_invalid);
}

TEST(SignInValues, RandomTextHasTheLengthOfItsBytesAndTheClockIsPastTwentyTwenty) {
  EXPECT_EQ(support::random_base64url(32).size(), 43U);
  EXPECT_EQ(support::random_base64url(48).size(), 64U);
  EXPECT_NE(support::random_base64url(32), support::random_base64url(32));
  EXPECT_EQ(support::random_base64url(48).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_GT(support::unix_time_now_secs(), 1'577'836'800);
}

class Discovery : public ::testing::Test {
 protected:
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : provider.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  http_client::HttpClient client() { return build_remote_oauth_http_client().value(); }

  testing::TempDir dir;
  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  testing::FakePluginProvider provider{certificate};
};

TEST_F(Discovery, FollowsTheChallengeToTheMetadataAndRegistersAPublicClient) {
  provider.set({.challenge = "Bearer resource_metadata=\"{origin}/prm\", scope=\"files:read\""});
  auto http = client();
  const auto metadata = discover_plugin_oauth_metadata(http, provider.endpoint());
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->authorization_endpoint, provider.origin() + "/authorize");
  EXPECT_EQ(metadata->token_endpoint, provider.origin() + "/token");
  EXPECT_EQ(metadata->registration_endpoint, provider.origin() + "/register");
  EXPECT_EQ(metadata->revocation_endpoint, provider.origin() + "/revoke");
  EXPECT_EQ(metadata->resource, provider.endpoint());
  EXPECT_EQ(metadata->scope, "files:read");
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"POST /mcp", "GET /prm", "GET /.well-known/oauth-authorization-server"}));

  const auto registered = register_plugin_oauth_client(http, *metadata, "http://127.0.0.1:5/");
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->client_id, testing::FakePluginProvider::registered_client);
  EXPECT_EQ(registered->client_secret, std::nullopt);
  const auto body = nlohmann::json::parse(provider.requests().back().body);
  EXPECT_EQ(body.dump(),
            R"({"client_name":"Brindlemoor Desktop","client_uri":"https://brindlemoor.app/",)"
            R"("grant_types":["authorization_code","refresh_token"],"redirect_uris":["http://127.0.0.1:5/"],)"
            R"("response_types":["code"],"scope":"files:read","token_endpoint_auth_method":"none"})");
}

TEST_F(Discovery, AFailingCandidateMovesOnAndAnAnsweredProbeEndsIt) {
  // No challenge: the path's well-known document is the first candidate.
  provider.set({.challenge = std::nullopt, .offers_registration = false});
  auto http = client();
  const auto metadata = discover_plugin_oauth_metadata(http, provider.endpoint());
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->scope, std::nullopt);
  EXPECT_EQ(metadata->registration_endpoint, std::nullopt);
  EXPECT_EQ(register_plugin_oauth_client(http, *metadata, "http://127.0.0.1:5/").error(),
            plugin_registration_unavailable);
  // A challenge pointing at a document that is not there only costs a request.
  provider.set({.challenge = "Bearer resource_metadata=\"{origin}/missing\""});
  ASSERT_TRUE(discover_plugin_oauth_metadata(http, provider.endpoint()));
  const auto after = paths();
  ASSERT_GE(after.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
            (std::vector<std::string>{"POST /mcp", "GET /.well-known/oauth-protected-resource/mcp",
                                      "GET /.well-known/oauth-authorization-server"}));

  const std::size_t before = provider.requests().size();
  provider.set({.probe_succeeds = true});
  EXPECT_EQ(discover_plugin_oauth_metadata(http, provider.endpoint()).error(), plugin_oauth_not_requested);
  EXPECT_EQ(provider.requests().size(), before + 1);
}

}  // namespace
}  // namespace brindlemoor::connectors
