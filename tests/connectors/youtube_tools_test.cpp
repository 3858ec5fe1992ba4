#include "connectors/youtube/youtube_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "connectors/youtube/youtube_api_reply.hpp"
#include "connectors/youtube/youtube_token.hpp"
#include "connectors/youtube_test_context.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

json call(const std::string& name, json arguments = json::object()) {
  return {{"name", name}, {"arguments", std::move(arguments)}};
}

TEST(YoutubeTools, RefusesCallsAndArgumentsBeforeAnyRequest) {
  YoutubeTestGoogle fake;
  struct Case {
    std::string pack;
    json params;
    std::string error;
  };
  const Case cases[] = {
      {"manage", nullptr, "Invalid YouTube tool call."},
      {"manage", {{"name", "youtube_channel_get"}, {"extra", 1}}, "Invalid YouTube tool call."},
      {"manage", {{"arguments", json::object()}}, "Invalid YouTube tool name."},
      {"manage", call(std::string(65, 'y')), "Invalid YouTube tool name."},
      {"manage", call("youtube_delete_channel"), std::string(youtube_tool_unavailable)},
      {"upload", call("youtube_update_video", {{"videoId", "abc"}}), std::string(youtube_tool_unavailable)},
      {"analytics", call("youtube_upload_video"), std::string(youtube_tool_unavailable)},
      {"manage", call("youtube_video_get", {{"videoId", "abc"}, {"part", "x"}}), "Invalid YouTube tool arguments."},
      {"manage", call("youtube_videos_list", {{"maxResults", 51}}), "Invalid YouTube result limit."},
      {"manage", call("youtube_videos_list", {{"maxResults", 10.0}}), "Invalid YouTube result limit."},
      {"manage", call("youtube_videos_list", {{"maxResults", 0}}), "Invalid YouTube result limit."},
      {"manage", call("youtube_comments_list", {{"videoId", "abc"}, {"maxResults", 101}}),
       "Invalid YouTube result limit."},
      {"manage", call("youtube_video_get", {{"videoId", "a b"}}), "Invalid YouTube identifier."},
      {"manage", call("youtube_video_get"), "Invalid YouTube identifier."},
      {"manage", call("youtube_video_get", {{"videoId", std::string(129, 'a')}}), "Invalid YouTube tool arguments."},
      {"manage", call("youtube_video_get", {{"videoId", nullptr}}), "Invalid YouTube tool arguments."},
      {"manage",
       call("youtube_analytics_query", {{"metrics", "views"}, {"startDate", "2024-02-30"}, {"endDate", "2024-03-01"}}),
       "A YouTube Analytics date is invalid."},
      {"manage", call("youtube_analytics_query", {{"metrics", "views"}, {"startDate", "2024-02-29"}}),
       "A YouTube Analytics date is required."},
      {"manage", call("youtube_analytics_query", {{"metrics", ""}, {"startDate", "2024-02-29"}}),
       "YouTube Analytics metrics are required."},
      {"manage", call("youtube_reply_to_comment", {{"parentId", "c1"}, {"text", ""}}), "A YouTube reply is required."},
      {"manage", call("youtube_update_video", {{"videoId", "v1"}, {"privacyStatus", "secret"}}),
       "The YouTube privacy status is invalid."},
      {"manage", call("youtube_update_video", {{"videoId", "v1"}, {"tags", json::array({""})}}),
       "Invalid YouTube tag."},
  };
  for (const auto& c : cases) {
    auto context = fake.context(c.pack);
    ASSERT_TRUE(context);
    EXPECT_EQ(error_of(run_youtube_tool(*context, c.params)), c.error) << c.params.dump();
  }
  EXPECT_TRUE(fake.google.requests().empty());
}

TEST(YoutubeTools, SendEachToolsRequestWithTheBearerToken) {
  YoutubeTestGoogle fake;
  auto context = fake.context("manage");
  ASSERT_TRUE(context);

  auto videos = run_youtube_tool(*context, call("youtube_videos_list"));
  ASSERT_TRUE(videos) << videos.error();
  EXPECT_EQ((*videos)["query"]["maxResults"], "25");
  EXPECT_EQ((*videos)["query"]["playlistId"], "UUuploads");
  const auto channel = fake.google.requests_to("/youtube/v3/channels");
  ASSERT_EQ(channel.size(), 1U);
  EXPECT_EQ(channel[0].params.find("id")->second, test_channel);
  EXPECT_EQ(channel[0].headers.find("Authorization")->second, "Bearer yt-access-1");

  auto comments = run_youtube_tool(*context, call("youtube_comments_list", {{"videoId", "v-1"}, {"maxResults", 100}}));
  ASSERT_TRUE(comments) << comments.error();
  EXPECT_EQ((*comments)["query"]["maxResults"], "100");

  auto report = run_youtube_tool(
      *context,
      call("youtube_analytics_query",
           {{"metrics", "views"}, {"startDate", "2024-02-29"}, {"endDate", "2024-03-31"}, {"sort", "-views"}}));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["query"], json({{"ids", "channel==MINE"},
                                      {"startDate", "2024-02-29"},
                                      {"endDate", "2024-03-31"},
                                      {"metrics", "views"},
                                      {"sort", "-views"}}));

  auto reply = run_youtube_tool(*context, call("youtube_reply_to_comment", {{"parentId", "c_1"}, {"text", "Thanks"}}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["received"], json({{"snippet", {{"parentId", "c_1"}, {"textOriginal", "Thanks"}}}}));
  EXPECT_EQ((*reply)["query"], json({{"part", "snippet"}}));

  auto added =
      run_youtube_tool(*context, call("youtube_add_video_to_playlist", {{"playlistId", "PL1"}, {"videoId", "v-1"}}));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["received"]["snippet"]["resourceId"], json({{"kind", "youtube#video"}, {"videoId", "v-1"}}));
}

TEST(YoutubeTools, UpdateOnlyAVideoOfTheConnectedChannelAndKeepItsOtherMembers) {
  YoutubeTestGoogle fake;
  auto context = fake.context("manage");
  ASSERT_TRUE(context);

  auto updated = run_youtube_tool(
      *context, call("youtube_update_video", {{"videoId", "v1"}, {"title", "New"}, {"privacyStatus", "public"}}));
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ((*updated)["query"], json({{"part", "snippet,status"}}));
  EXPECT_EQ((*updated)["received"],
            json({{"id", "v1"},
                  {"snippet", {{"channelId", test_channel}, {"title", "New"}, {"categoryId", "22"}}},
                  {"status", {{"privacyStatus", "public"}, {"embeddable", true}}}}));

  auto switches = testing::FakeYoutubeSwitches{};
  switches.channel_id = "UCsomeoneelse0000";
  fake.google.set(switches);
  EXPECT_EQ(error_of(run_youtube_tool(*context, call("youtube_update_video", {{"videoId", "v2"}, {"title", "X"}}))),
            "The video is not owned by the connected channel.");
  EXPECT_EQ(fake.google.requests_to("/youtube/v3/videos").size(), 3U);  // two reads, one update
}

TEST(YoutubeApiReply, ReadsSuccessesUpToTheLimitAndWordsFailuresByStatus) {
  YoutubeTestGoogle fake;
  auto context = fake.context("analytics");
  ASSERT_TRUE(context);
  struct Case {
    testing::FakeReply reply;
    std::string error;  // empty: the value is read
  };
  namespace messages = youtube_reply_messages;
  const Case cases[] = {
      {{200, youtube_reply_limit, false}, ""},
      {{200, youtube_reply_limit + 1, false}, std::string(messages::too_large)},
      {{200, youtube_reply_limit + 1, true}, std::string(messages::too_large)},
      {{204, 0, false}, std::string(messages::invalid)},
      {{200, 0, false}, std::string(messages::invalid)},
      {{401, 2, false}, std::string(messages::expired)},
      {{403, 2, false}, std::string(messages::denied)},
      {{404, 2, false}, std::string(messages::not_found)},
      {{429, 2, false}, std::string(messages::rate_limited)},
      {{400, 2, false}, std::string(messages::failed)},
      {{302, 2, false}, std::string(messages::failed)},
      {{500, youtube_reply_limit * 2, false}, std::string(messages::failed)},
  };
  for (const auto& c : cases) {
    testing::FakeYoutubeSwitches switches;
    switches.data_reply = c.reply;
    fake.google.set(switches);
    auto value = run_youtube_tool(*context, call("youtube_channel_get"));
    if (c.error.empty()) {
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(value->get_ref<const std::string&>().size(), c.reply.body_bytes - 2);
    } else {
      EXPECT_EQ(error_of(value), c.error) << c.reply.status << " " << c.reply.body_bytes;
    }
  }
}

TEST(YoutubeToken, ExpiresThirtySecondsBeforeTheClampedLifetime) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(youtube_token_expiry(now, 10) - now, std::chrono::seconds(30));
  EXPECT_EQ(youtube_token_expiry(now, 100'000) - now, std::chrono::seconds(86'370));
  EXPECT_EQ(youtube_token_expiry(now, std::nullopt) - now, std::chrono::seconds(3'570));
  EXPECT_FALSE(decode_youtube_token_response(json{{"access_token", "a"}, {"expires_in", -1}}));
  EXPECT_FALSE(decode_youtube_token_response(json{{"access_token", "a"}, {"expires_in", 10.5}}));
  EXPECT_TRUE(decode_youtube_token_response(json{{"access_token", "a"}, {"expires_in", nullptr}}));
}

TEST(YoutubeTools, RenewAnExpiredTokenOnceBeforeTheRequest) {
  YoutubeTestGoogle fake;
  auto context = fake.context("analytics");
  ASSERT_TRUE(context);
  context->access.expires_at = std::chrono::steady_clock::now();
  testing::FakeYoutubeSwitches switches;
  switches.token_reply = {{"access_token", "yt-access-2"}, {"expires_in", 3600}};
  fake.google.set(switches);
  ASSERT_TRUE(run_youtube_tool(*context, call("youtube_channel_get")));
  ASSERT_TRUE(run_youtube_tool(*context, call("youtube_playlists_list")));
  const auto token = fake.google.requests_to("/token");
  ASSERT_EQ(token.size(), 1U);
  EXPECT_EQ(token[0].body, "client_id=cid&refresh_token=yt-refresh-token&grant_type=refresh_token");
  EXPECT_EQ(fake.google.requests_to("/youtube/v3/playlists")[0].headers.find("Authorization")->second,
            "Bearer yt-access-2");
}

}  // namespace
}  // namespace brindlemoor::connectors
