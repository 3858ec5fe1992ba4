#include "runs/plugin_connection_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process_test_support.hpp"
#include "run_test_support.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

namespace brindlemoor::runs {
namespace {

using PluginConnectionChecksTest = test::RunStoreTest;

TEST_F(PluginConnectionChecksTest, ChecksReadBearerCredentialsAndEndpointsAndKnowNoConnectorYet) {
  const testing::ScopedEnvironment store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(**vault, id, "token-1"));

  const auto checks = plugin_connection_checks(dir.path());
  EXPECT_EQ(checks.bearer_credential(id), "token-1");
  EXPECT_EQ(checks.bearer_credential("1b4e28ba-2fa1-41d2-883f-0016d3cca427"), std::nullopt);
  EXPECT_EQ(checks.remote_endpoint("https://MCP.example.com"), "https://mcp.example.com/");
  EXPECT_EQ(checks.remote_endpoint("ftp://mcp.example.com"), std::nullopt);
  EXPECT_FALSE(checks.youtube_ready);
  EXPECT_FALSE(checks.gmail_ready);
  EXPECT_FALSE(checks.remote_oauth_connected);
}

}  // namespace
}  // namespace brindlemoor::runs
