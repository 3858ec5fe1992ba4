#include "connectors/youtube/youtube_channels.hpp"

#include <gtest/gtest.h>

#include "connectors/youtube_test_context.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

json channel(const std::string& id, const std::string& title = "Title") {
  return {{"id", id}, {"snippet", {{"title", title}}}};
}

TEST(YoutubeChannels, KeepTheFirstFiftyUsableChannelsInListOrder) {
  YoutubeTestGoogle fake;
  auto client = build_youtube_http_client(std::chrono::seconds(30));
  ASSERT_TRUE(client);
  json items = json::array({channel("UCtitletoolong00001", std::string(201, 't')), channel("short")});
  json plain = channel("UChttpthumbnail0001");
  plain["snippet"]["thumbnails"] = {{"default", {{"url", "http://i.example/1.jpg"}}}};
  plain["snippet"]["customUrl"] = std::string(201, 'h');
  items.push_back(plain);
  for (int i = 0; i < 59; ++i) items.push_back(channel("UCchannelnumber" + std::to_string(100 + i)));
  testing::FakeYoutubeSwitches switches;
  switches.own_channels = items;
  fake.google.set(switches);

  auto channels = list_youtube_channels(*client, "yt-access-1");
  ASSERT_TRUE(channels) << channels.error();
  ASSERT_EQ(channels->size(), 50U);
  EXPECT_EQ(channels->front().id, "UChttpthumbnail0001");
  EXPECT_EQ(channels->front().thumbnail_url, std::nullopt);
  EXPECT_EQ(channels->front().handle, std::nullopt);
  EXPECT_EQ(channels->back().id, "UCchannelnumber148");
  const auto request = fake.google.requests_to("/youtube/v3/channels").at(0);
  EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer yt-access-1");
  EXPECT_EQ(request.params.find("maxResults")->second, "50");

  switches.own_channels = json::array({channel("UC15bytechannel")});
  fake.google.set(switches);
  EXPECT_EQ(list_youtube_channels(*client, "yt-access-1").error(),
            "This Google account does not expose an owned YouTube channel.");
}

TEST(YoutubeChannels, ReadTheOptionalPartsWithoutLosingTheChannel) {
  json full = channel("UCabcdefghijklmn", "");
  full["snippet"]["customUrl"] = "@main";
  full["snippet"]["thumbnails"] = {{"default", {{"url", "https://i.example/1.jpg"}}}};
  const auto parsed = parse_youtube_channel(full);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(youtube_channels_to_json({*parsed}), json::array({{{"id", "UCabcdefghijklmn"},
                                                               {"title", ""},
                                                               {"handle", "@main"},
                                                               {"thumbnailUrl", "https://i.example/1.jpg"}}}));
  // A title or handle the account chose cannot reorder what the user is shown.
  json reordering = channel("UCabcdefghijklmn", "My \u202Elennahc\u202C");
  reordering["snippet"]["customUrl"] = "@\u2066main\u2069";
  const auto shown = parse_youtube_channel(reordering);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "My lennahc");
  EXPECT_EQ(shown->handle, "@main");
  EXPECT_FALSE(parse_youtube_channel(channel("UCabcdefghij.lmn")));
  EXPECT_FALSE(parse_youtube_channel(json{{"id", "UCabcdefghijklmn"}}));
  EXPECT_EQ(parse_granted_scopes(" a\tb\nc  a "), (std::set<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace brindlemoor::connectors
