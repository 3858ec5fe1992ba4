#include "connectors/google/google_addresses.hpp"

#include <gtest/gtest.h>

#include "platform/process_test_support.hpp"

namespace brindlemoor::connectors {
namespace {

TEST(GoogleAddresses, TheConfiguredOriginReplacesSchemeHostAndPortAndKeepsThePath) {
  {
    testing::ScopedEnvironment unset{"BRINDLEMOOR_GOOGLE_ORIGIN", std::nullopt};
    EXPECT_EQ(google_revocation_address(), "https://oauth2.googleapis.com/revoke");
    EXPECT_EQ(google_address("https://gmail.googleapis.com", "/gmail/v1/users/me/profile"),
              "https://gmail.googleapis.com/gmail/v1/users/me/profile");
  }
  testing::ScopedEnvironment local{"BRINDLEMOOR_GOOGLE_ORIGIN", "https://127.0.0.1:8443/"};
  EXPECT_EQ(google_revocation_address(), "https://127.0.0.1:8443/revoke");
  EXPECT_EQ(google_address("https://gmail.googleapis.com", "/gmail/v1/users/me/profile"),
            "https://127.0.0.1:8443/gmail/v1/users/me/profile");
}

TEST(GoogleAddresses, EveryConnectorAddressKeepsItsPathUnderTheConfiguredOrigin) {
  const std::pair<std::string (*)(), std::string_view> addresses[] = {
      {google_authorization_address, "https://accounts.google.com/o/oauth2/v2/auth"},
      {google_token_address, "https://oauth2.googleapis.com/token"},
      {gmail_profile_address, "https://gmail.googleapis.com/gmail/v1/users/me/profile"},
      {gmail_mcp_endpoint, "https://gmailmcp.googleapis.com/mcp/v1"},
      {youtube_upload_address, "https://www.googleapis.com/upload/youtube/v3/videos"},
  };
  for (const auto& [address, google] : addresses) {
    testing::ScopedEnvironment unset{"BRINDLEMOOR_GOOGLE_ORIGIN", std::nullopt};
    EXPECT_EQ(address(), google);
    const std::string path(google.substr(google.find('/', 8)));
    testing::ScopedEnvironment local{"BRINDLEMOOR_GOOGLE_ORIGIN", "https://127.0.0.1:8443"};
    EXPECT_EQ(address(), "https://127.0.0.1:8443" + path);
  }
  testing::ScopedEnvironment unset{"BRINDLEMOOR_GOOGLE_ORIGIN", std::nullopt};
  EXPECT_EQ(youtube_data_api_address("/youtube/v3/channels"), "https://www.googleapis.com/youtube/v3/channels");
  EXPECT_EQ(youtube_analytics_address("/v2/reports"), "https://youtubeanalytics.googleapis.com/v2/reports");
}

}  // namespace
}  // namespace brindlemoor::connectors
