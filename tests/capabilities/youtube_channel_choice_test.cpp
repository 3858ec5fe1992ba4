#include "capabilities/google/youtube_channel_choice.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capabilities/commands.hpp"
#include "capabilities/store/capability_store.hpp"
#include "fixtures/command_fixture.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "platform/process_test_support.hpp"
#include "storage/secrets/credentials.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::capabilities {
namespace {

using nlohmann::json;

constexpr std::string_view youtube_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view gmail_id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr std::string_view credential = R"({"client_id":"c","refresh_token":"r","scopes":[]})";

class YoutubeChannelChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.manage(state);
    register_capabilities_commands(fixture.table());
    const json channels = json::array(
        {{{"id", "UCfirstchannel0001"}, {"title", "First"}, {"handle", "@first"}, {"thumbnailUrl", "https://t/1"}},
         {{"id", "UCsecondchannel002"}, {"title", "Second"}, {"handle", nullptr}, {"thumbnailUrl", nullptr}}});
    row(youtube_id, "youtube",
        {{"authMode", "brindlemoor-oauth"},
         {"permissionPack", "manage"},
         {"channelId", "UCfirstchannel0001"},
         {"channelTitle", "First"},
         {"channelHandle", "@first"},
         {"channelThumbnailUrl", "https://t/1"},
         {"channels", channels},
         {"extra", 1}});
    row(gmail_id, "gmail", {{"authMode", "brindlemoor-oauth"}, {"permissionPack", "read"}});
    auto vault = platform::open_credential_vault(dir.path());
    ASSERT_TRUE(vault);
    ASSERT_TRUE(storage::write_credential_string(**vault, youtube_id, credential));
  }

  void row(std::string_view id, std::string_view plugin, json configuration) {
    ASSERT_TRUE(
        upsert_plugin_connection(*state->database, PluginConnection{.id = std::string(id),
                                                                    .plugin_id = std::string(plugin),
                                                                    .name = std::string(plugin),
                                                                    .description = "",
                                                                    .transport = "builtin",
                                                                    .configuration = std::move(configuration),
                                                                    .connected = true,
                                                                    .enabled = true,
                                                                    .health = "ready",
                                                                    .tool_policy = "ask",
                                                                    .created_at = "2026-01-01T00:00:00+00:00",
                                                                    .updated_at = "2026-01-01T00:00:00+00:00"}));
  }

  json select(std::string_view id, std::string_view channel, std::string_view policy = "allow") {
    const auto reply = fixture.call_request("phase_twelve_select_youtube_channel",
                                            {{"id", id}, {"channelId", channel}, {"toolPolicy", policy}});
    return reply.value();
  }

  PluginConnection stored_youtube() {
    auto connections = list_plugin_connections(*state->database);
    EXPECT_TRUE(connections);
    return *find_youtube_connection_by_id(std::move(*connections), youtube_id);
  }

  testing::TempDir dir;
  testing::ScopedEnvironment store{"BRINDLEMOOR_CREDENTIAL_STORE", "file"};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

TEST_F(YoutubeChannelChoiceTest, ReplacesTheChannelAndToolPolicyAndKeepsEverythingElse) {
  const json snapshot = select(youtube_id, "UCsecondchannel002");
  ASSERT_TRUE(snapshot.contains("plugins")) << snapshot.dump();
  const auto row = stored_youtube();
  EXPECT_EQ(row.configuration["channelId"], "UCsecondchannel002");
  EXPECT_EQ(row.configuration["channelTitle"], "Second");
  EXPECT_EQ(row.configuration["channelHandle"], nullptr);
  EXPECT_EQ(row.configuration["channelThumbnailUrl"], nullptr);
  EXPECT_EQ(row.configuration["permissionPack"], "manage");
  EXPECT_EQ(row.configuration["extra"], 1);
  EXPECT_EQ(row.configuration["channels"].size(), 2U);
  EXPECT_EQ(row.tool_policy, "allow");
  EXPECT_EQ(row.created_at, "2026-01-01T00:00:00+00:00");
  EXPECT_NE(row.updated_at, "2026-01-01T00:00:00+00:00");
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  EXPECT_EQ(storage::read_credential_string(**vault, youtube_id).value(), credential);
}

TEST_F(YoutubeChannelChoiceTest, AnswersASentenceForWhatCannotBeChosen) {
  EXPECT_EQ(select(youtube_id, "UCnotamongthechannels"), "The selected YouTube channel is unavailable.");
  EXPECT_EQ(select(gmail_id, "UCfirstchannel0001"), "The YouTube connection no longer exists.");
  EXPECT_EQ(select("2c4a230c-5085-4924-a3e1-25fb4fc5965b", "UCfirstchannel0001"),
            "The YouTube connection no longer exists.");
  EXPECT_EQ(select(youtube_id, "UCshort"), "The YouTube channel selection is invalid.");
  EXPECT_EQ(select(youtube_id, "UCfirstchannel0001", "Allow"), "The YouTube channel selection is invalid.");
  EXPECT_EQ(select("abc", "UCfirstchannel0001"), "The YouTube channel selection is invalid.");
  EXPECT_EQ(stored_youtube().configuration["channelId"], "UCfirstchannel0001");
  EXPECT_EQ(stored_youtube().tool_policy, "ask");
}

}  // namespace
}  // namespace brindlemoor::capabilities
