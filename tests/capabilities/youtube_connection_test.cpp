#include "capabilities/google/youtube_connection.hpp"

#include <fstream>

#include <fmt/format.h>

#include "capabilities/store/capability_store.hpp"
#include "capability_command_test_support.hpp"
#include "connectors/youtube/youtube_sign_in.hpp"
#include "fixtures/fake_browser.hpp"
#include "fixtures/fake_google.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/percent_decoding.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view youtube_connect = "phase_twelve_connect_youtube";
const std::string scope_root = "https://www.googleapis.com/auth/";

json youtube_request(json changes = json::object()) {
  json request = {{"clientId", "cid.example"}, {"permissionPack", "manage"}, {"toolPolicy", "ask"}};
  request.update(changes);
  return request;
}

std::vector<std::pair<std::string, std::string>> youtube_query_pairs(std::string_view url) {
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

json channel(const std::string& id, const std::string& title) { return {{"id", id}, {"snippet", {{"title", title}}}}; }

class YoutubeConnection : public CapabilityCommandTest {
 protected:
  std::optional<std::string> stored(std::string_view id) {
    auto vault = platform::open_credential_vault(dir.path());
    return storage::read_credential_string(**vault, id).value();
  }
  std::vector<std::string> opened() const {
    std::ifstream in(browser_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TestCertificate certificate{dir.path()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  std::filesystem::path browser_log = dir.path() / "browser.log";
  testing::ScopedEnvironment log{"FAKE_BROWSER_LOG", browser_log.string()};
  testing::ScopedEnvironment path{"PATH", testing::fake_browser_search_path()};
  testing::FakeGoogle google{certificate};
  testing::ScopedEnvironment origin{"BRINDLEMOOR_GOOGLE_ORIGIN", google.origin()};
};

TEST_F(YoutubeConnection, ManageAsksForFourScopesKeepsThemAndRecordsTheFirstOfFiftyChannels) {
  // A skipped channel (a 201-byte title), then 60 usable ones of which the
  // first has an http thumbnail: the first 50 usable ones are kept, in order.
  json items = json::array({channel("UCskippedchannel01", std::string(201, 't'))});
  for (int n = 0; n < 60; ++n) items.push_back(channel(fmt::format("UCchannelnumber{:03}", n), fmt::format("C{}", n)));
  items[1]["snippet"]["thumbnails"] = {{"default", {{"url", "http://i.example/1.jpg"}}}};
  items[2]["snippet"]["thumbnails"] = {{"default", {{"url", "https://i.example/2.jpg"}}}};
  google.set({{"channels", items}});
  const json snapshot = answer(youtube_connect, youtube_request());
  ASSERT_EQ(snapshot["plugins"].size(), 1U);
  const json& row = snapshot["plugins"][0];
  EXPECT_EQ(row["pluginId"], "youtube");
  EXPECT_EQ(row["health"], "ready");
  EXPECT_EQ(row["description"], "Connected YouTube channel exposed through Brindlemoor's local MCP bridge.");
  const json configuration = json::parse(texts("SELECT configuration_json FROM plugin_connections").at(0));
  EXPECT_EQ(configuration["authMode"], "brindlemoor-oauth");
  EXPECT_EQ(configuration["permissionPack"], "manage");
  EXPECT_EQ(configuration["channelId"], "UCchannelnumber000");
  EXPECT_EQ(configuration["channelThumbnailUrl"], nullptr);
  ASSERT_EQ(configuration["channels"].size(), 50U);
  for (std::size_t n = 0; n < 50; ++n) {
    EXPECT_EQ(configuration["channels"][n]["id"], fmt::format("UCchannelnumber{:03}", n));
  }
  EXPECT_EQ(configuration["channels"][1]["thumbnailUrl"], "https://i.example/2.jpg");

  const std::vector<std::string> scopes{scope_root + "youtube.force-ssl", scope_root + "youtube.readonly",
                                        scope_root + "youtube.upload", scope_root + "yt-analytics.readonly"};
  const json credential = json::parse(stored(row["id"].get<std::string>()).value());
  EXPECT_EQ(credential["scopes"], json(scopes));
  EXPECT_EQ(credential["client_id"], "cid.example");

  const auto addresses = opened();
  ASSERT_EQ(addresses.size(), 1U);
  const auto pairs = youtube_query_pairs(addresses[0]);
  std::vector<std::string> names;
  for (const auto& [name, value] : pairs) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                      "include_granted_scopes", "code_challenge", "code_challenge_method", "state"}));
  EXPECT_EQ(pairs[3].second, scopes[0] + " " + scopes[1] + " " + scopes[2] + " " + scopes[3]);
  EXPECT_EQ(pairs[6].second, "false");
}

TEST_F(YoutubeConnection, SignInFailuresStoreNothing) {
  google.set({{"grantedScope",
               scope_root + "youtube.readonly " + scope_root + "youtube.upload " + scope_root + "youtube.force-ssl"}});
  EXPECT_EQ(failure(youtube_connect, youtube_request()), json("Not all requested YouTube permissions were granted."));
  EXPECT_EQ(texts("SELECT count(*) FROM plugin_connections"), std::vector<std::string>{"0"});
  EXPECT_TRUE(google.requests_to("/youtube/v3/channels").empty());
  google.set({{"grantedScope", nullptr}, {"channels", json::array({channel("UC15bytechannel", "Short")})}});
  EXPECT_EQ(failure(youtube_connect, youtube_request()),
            json("This Google account does not expose an owned YouTube channel."));
  EXPECT_EQ(texts("SELECT count(*) FROM plugin_connections"), std::vector<std::string>{"0"});
  for (const json& request : {youtube_request({{"permissionPack", "Upload"}}), youtube_request({{"id", "abc"}}),
                              youtube_request({{"clientSecret", "   "}})}) {
    EXPECT_EQ(failure(youtube_connect, request), json("The YouTube connection request is invalid.")) << request;
  }
}

TEST_F(YoutubeConnection, ARedirectToAnotherPathGetsTheFailurePage) {
  google.set({{"redirectPath", "/callback"}});
  EXPECT_EQ(failure(youtube_connect, youtube_request()),
            json("The YouTube sign-in was cancelled or could not be verified."));
  // The code was never exchanged and nothing was kept.
  EXPECT_TRUE(google.requests_to("/token").empty());
  EXPECT_EQ(texts("SELECT count(*) FROM plugin_connections"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
