#include "connectors/google_addresses.hpp"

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

}  // namespace
}  // namespace brindlemoor::connectors
