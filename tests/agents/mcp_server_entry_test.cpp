#include "agents/mcp/mcp_server_entry.hpp"

#include "agents/agent_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

using testing::test_entry;

TEST(ValidateMcpServerEntry, BrowserSessionMustBeAVersionFourUuidInAnyTextForm) {
  const std::pair<std::string_view, bool> cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},   {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true}, {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0f8fad5bd9cb469fa16570867728950e", true},       {"0f8fad5b-d9cb-169f-a165-70867728950e", false},  // version 1
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant nibble c
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},   {"", false},
  };
  for (const auto& [session, valid] : cases) {
    auto entry = test_entry("/work/tree");
    entry.browser_session = std::string(session);
    EXPECT_EQ(validate_mcp_server_entry(entry), valid) << session;
  }
}

TEST(ValidateMcpServerEntry, PathsMustBeSafeAndAbsolute) {
  const std::pair<std::string, bool> roots[] = {
      {"/work/tree", true},
      {"/work/./tree", true},
      {"/work/../etc", false},
      {"/work/tree/..", false},
      {"/work\\..\\etc", false},
      {"work/tree", false},
      {std::string("/work/tr\nee"), false},
      {std::string("/work/tr\0ee", 11), false},
      {"/work/\xff", false},
      {"/" + std::string(4095, 'a'), true},
      {"/" + std::string(4096, 'a'), false},
  };
  for (const auto& [root, valid] : roots) {
    EXPECT_EQ(validate_mcp_server_entry(test_entry(root)), valid) << root.size();
    auto entry = test_entry("/work/tree");
    entry.program_path = root;
    EXPECT_EQ(validate_mcp_server_entry(entry), valid) << root.size();
  }
  EXPECT_FALSE(
      make_mcp_server_entry("/bin/program", "relative/state.json", std::string(testing::test_session), "/work"));
  const auto made = make_mcp_server_entry("/bin/program", "/data/state.json", std::string(testing::test_session), "/w");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->plugin_servers.empty());
}

TEST(McpServerEnvironment, BrowserVariablesThenBearerTokensWhereLaterServersWin) {
  auto entry = test_entry("/work/tree");
  EXPECT_EQ(build_browser_environment(entry),
            (EnvironmentMap{{"BRINDLEMOOR_BROWSER_ROOT", "/work/tree"},
                            {"BRINDLEMOOR_BROWSER_SESSION", std::string(testing::test_session)},
                            {"BRINDLEMOOR_BROWSER_STATE_FILE", "/data/browser-broker.json"}}));
  auto first = testing::local_server("a", "a");
  first.bearer_token_env_var = "TOKEN";
  first.bearer_token = "one";
  auto second = first;
  second.bearer_token = "two";
  auto variable_only = testing::local_server("c", "c");
  variable_only.bearer_token_env_var = "LONELY";
  entry.plugin_servers = {first, second, variable_only};
  const auto environment = build_mcp_server_environment(entry);
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->at("TOKEN"), "two");
  EXPECT_FALSE(environment->contains("LONELY"));
  EXPECT_EQ(environment->size(), 4U);

  entry.root = "/work/\xfe";
  EXPECT_FALSE(build_browser_environment(entry));
  EXPECT_FALSE(build_mcp_server_environment(entry));
  EXPECT_EQ(browser_mcp_server_args("/bin/program"), std::vector<std::string>{"--brindlemoor-browser-mcp"});
  EXPECT_FALSE(browser_mcp_server_args("/bin/\xfe"));
}

}  // namespace
}  // namespace brindlemoor::agents
