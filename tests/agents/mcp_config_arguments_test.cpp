#include "agents/mcp/mcp_config_arguments.hpp"

#include "agents/agent_test_support.hpp"
#include "agents/mcp/mcp_config_json.hpp"

#include <numeric>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using testing::local_server;
using testing::remote_server;
using testing::test_entry;

struct Launch {
  std::vector<std::string> args{"run"};
  EnvironmentMap environment;
  std::expected<void, McpConfigError> result;
};

Launch configure(AgentKind kind, const McpServerEntry& entry, const EnvironmentMap& base = {},
                 std::optional<std::string> trailing = "the prompt", EnvironmentMap environment = {}) {
  Launch launch;
  launch.environment = std::move(environment);
  launch.result = add_mcp_config_arguments(kind, launch.args, launch.environment, entry, base, std::move(trailing));
  return launch;
}

std::size_t total_bytes(const std::vector<std::string>& words) {
  return std::accumulate(words.begin(), words.end(), std::size_t{0},
                         [](std::size_t sum, const std::string& word) { return sum + word.size(); });
}

TEST(AddMcpConfigArguments, CodexGetsTwelveConfigArgumentsThenTheTrailingOne) {
  auto entry = test_entry("/work/tree");
  const auto launch = configure(AgentKind::Codex, entry);
  ASSERT_TRUE(launch.result);
  const std::vector<std::string> expected{
      "run",
      "-c",
      R"(mcp_servers.brindlemoor_browser.command="/opt/brindlemoor/brindlemoor")",
      "-c",
      R"(mcp_servers.brindlemoor_browser.args=["--brindlemoor-browser-mcp"])",
      "-c",
      R"(mcp_servers.brindlemoor_browser.env={BRINDLEMOOR_BROWSER_ROOT="/work/tree",)"
      R"(BRINDLEMOOR_BROWSER_SESSION="0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"(BRINDLEMOOR_BROWSER_STATE_FILE="/data/browser-broker.json"})",
      "-c",
      R"(mcp_servers.brindlemoor_browser.default_tools_approval_mode="approve")",
      "-c",
      "mcp_servers.brindlemoor_browser.startup_timeout_sec=15",
      "-c",
      "mcp_servers.brindlemoor_browser.required=true",
      "the prompt"};
  EXPECT_EQ(launch.args, expected);
  EXPECT_EQ(launch.environment.at("BRINDLEMOOR_BROWSER_ROOT"), "/work/tree");
}

TEST(AddMcpConfigArguments, CodexPluginServersAndTheirLengthBound) {
  auto entry = test_entry("/work/tree");
  auto token_server = local_server("tok", "tool \"x\"", {"a\\b"}, true);
  token_server.bearer_token_env_var = "MY_TOKEN";
  token_server.bearer_token = "s3cret";
  entry.plugin_servers = {local_server("bare", std::nullopt), remote_server("web", "https://x.example", "MY_TOKEN"),
                          token_server};
  const auto launch = configure(AgentKind::Codex, entry, {}, std::nullopt);
  ASSERT_TRUE(launch.result);
  const std::vector<std::string> plugin_part(launch.args.end() - 14, launch.args.end());
  EXPECT_EQ(plugin_part, (std::vector<std::string>{
                             "-c", R"(mcp_servers.bare.command="")", "-c", "mcp_servers.bare.args=[]", "-c",
                             R"(mcp_servers.web.url="https://x.example")", "-c",
                             R"(mcp_servers.web.bearer_token_env_var="MY_TOKEN")", "-c",
                             R"(mcp_servers.tok.command="tool \"x\"")", "-c", R"(mcp_servers.tok.args=["a\\b"])", "-c",
                             R"(mcp_servers.tok.default_tools_approval_mode="approve")"}));
  EXPECT_EQ(launch.environment.at("MY_TOKEN"), "s3cret");
  for (const auto& arg : launch.args) EXPECT_EQ(arg.find("s3cret"), std::string::npos);

  // The arguments together may be 32768 bytes, not one more.
  auto sized = test_entry("/work/tree");
  sized.plugin_servers = {local_server("big", "", {""})};
  auto probe = configure(AgentKind::Codex, sized, {}, std::nullopt);
  ASSERT_TRUE(probe.result);
  const std::size_t base = total_bytes(probe.args) - std::string("run").size();
  sized.plugin_servers[0].args[0] = std::string(max_mcp_config_bytes - base, 'a');
  EXPECT_TRUE(configure(AgentKind::Codex, sized, {}, std::nullopt).result);
  sized.plugin_servers[0].args[0] += 'a';
  EXPECT_FALSE(configure(AgentKind::Codex, sized, {}, std::nullopt).result);
}

TEST(AddMcpConfigArguments, ClaudeTakesTheTrailingArgumentBeforeItsMcpArguments) {
  auto entry = test_entry("/work/tree");
  entry.plugin_servers = {local_server("loose", std::nullopt, {}, true), remote_server("web", "https://x", "MY_TOKEN")};
  const auto launch = configure(AgentKind::Claude, entry);
  ASSERT_TRUE(launch.result);
  ASSERT_EQ(launch.args.size(), 6U);
  EXPECT_EQ(launch.args[1], "the prompt");
  EXPECT_EQ(launch.args[2], "--mcp-config");
  EXPECT_EQ(launch.args[4], "--allowedTools");
  const auto document = json::parse(launch.args[3]);
  const auto& browser = document.at("mcpServers").at("brindlemoor_browser");
  EXPECT_EQ(browser.at("env").at("BRINDLEMOOR_BROWSER_SESSION"), testing::test_session);
  EXPECT_EQ(browser.at("env").at("BRINDLEMOOR_BROWSER_STATE_FILE"), "/data/browser-broker.json");
  EXPECT_EQ(document.at("mcpServers").at("loose"), (json{{"args", json::array()}, {"command", nullptr}}));
  EXPECT_EQ(document.at("mcpServers").at("web").at("headers").at("Authorization"), "Bearer ${MY_TOKEN}");
  EXPECT_TRUE(launch.args[5].starts_with("mcp__brindlemoor_browser__browser_open,"));
  EXPECT_TRUE(launch.args[5].ends_with("mcp__brindlemoor_browser__browser_close,mcp__loose__*"));
}

TEST(AddMcpConfigArguments, OpencodeMergesIntoTheInheritedConfiguration) {
  auto entry = test_entry("/work/tree");
  entry.plugin_servers = {local_server("tool", "t", {"--x"}), remote_server("web", "https://x", "MY_TOKEN")};
  struct Case {
    std::optional<std::string> inherited;
    json expected_rest;  // the configuration without "mcp"
    bool nested;
  };
  const Case cases[] = {
      {std::nullopt, json::object(), false},
      {"{not json", json::object(), false},
      {"[1]", json::object(), false},
      {R"({"theme":"dark","mcp":"text"})", json{{"theme", "dark"}}, false},
      {R"({"mcp":{"servers":7,"keep":1}})", json::object(), true},
  };
  for (const auto& c : cases) {
    EnvironmentMap base;
    if (c.inherited) base["OPENCODE_CONFIG_CONTENT"] = *c.inherited;
    const auto launch = configure(AgentKind::Opencode, entry, base);
    ASSERT_TRUE(launch.result) << c.inherited.value_or("none");
    EXPECT_EQ(launch.args.back(), "the prompt");
    auto configuration = json::parse(launch.environment.at("OPENCODE_CONFIG_CONTENT"));
    const json mcp = configuration.at("mcp");
    configuration.erase("mcp");
    EXPECT_EQ(configuration, c.expected_rest);
    const json& servers = c.nested ? mcp.at("servers") : mcp;
    const json& browser = servers.at("brindlemoor_browser");
    EXPECT_EQ(browser.at("command"), json::array({"/opt/brindlemoor/brindlemoor", "--brindlemoor-browser-mcp"}));
    EXPECT_EQ(browser.contains("disabled"), c.nested);
    EXPECT_EQ(browser.contains("enabled"), !c.nested);
    EXPECT_EQ(servers.at("tool").at("command"), json::array({"t", "--x"}));
    EXPECT_EQ(servers.at("web"), (json{{"enabled", true},
                                       {"headers", {{"Authorization", "Bearer {env:MY_TOKEN}"}}},
                                       {"oauth", false},
                                       {"type", "remote"},
                                       {"url", "https://x"}}));
    if (c.nested) {
      EXPECT_EQ(mcp.at("keep"), 1);
    }
  }
}

TEST(AddMcpConfigArguments, KiloRefusesAConfigurationItCannotMerge) {
  const auto entry = test_entry("/work/tree");
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"null", true}, {R"({"a":1})", true}, {"{not json", false}, {"[]", false}};
  for (const auto& [content, accepted] : cases) {
    EnvironmentMap environment;
    if (content) environment["KILO_CONFIG_CONTENT"] = *content;
    const auto launch = configure(AgentKind::Kilo, entry, {}, "the prompt", environment);
    EXPECT_EQ(launch.result.has_value(), accepted) << content.value_or("none");
    if (!accepted) continue;
    EXPECT_EQ(launch.args.back(), "the prompt");
    EXPECT_TRUE(json::parse(launch.environment.at("KILO_CONFIG_CONTENT")).at("mcp").contains("brindlemoor_browser"));
  }
}

TEST(AddMcpConfigArguments, OtherKindsAndInvalidEntriesFail) {
  auto bad = test_entry("/work/tree");
  bad.browser_session = "not-a-session";
  EXPECT_FALSE(configure(AgentKind::Claude, bad).result);
  for (const auto kind : {AgentKind::Aider, AgentKind::DeepseekHarness, AgentKind::Copilot, AgentKind::Cursor}) {
    const auto launch = configure(kind, test_entry("/work/tree"));
    EXPECT_FALSE(launch.result) << agent_kind_id(kind);
    EXPECT_EQ(launch.args, std::vector<std::string>{"run"});
    EXPECT_TRUE(launch.environment.empty());
  }
}

TEST(BuildInlineMcpArguments, CopilotAndAmpDescribeEveryServerWithoutTokens) {
  auto entry = test_entry("/work/tree");
  auto token_server = local_server("tok", "tool");
  token_server.bearer_token_env_var = "MY_TOKEN";
  token_server.bearer_token = "s3cret";
  entry.plugin_servers = {token_server, local_server("loose", std::nullopt)};

  const auto copilot = build_inline_mcp_arguments(AgentKind::Copilot, entry);
  ASSERT_TRUE(copilot);
  ASSERT_EQ(copilot->size(), 1U);
  const std::string prefix = "--additional-mcp-config=";
  ASSERT_TRUE(copilot->front().starts_with(prefix));
  const auto document = json::parse(copilot->front().substr(prefix.size()));
  const auto& browser = document.at("mcpServers").at("brindlemoor_browser");
  EXPECT_EQ(browser.at("tools"), json::array({"*"}));
  EXPECT_EQ(browser.at("type"), "local");
  EXPECT_EQ(document.at("mcpServers").at("loose").at("command"), nullptr);

  const auto amp = build_inline_mcp_arguments(AgentKind::Amp, entry);
  ASSERT_TRUE(amp);
  ASSERT_EQ(amp->size(), 2U);
  EXPECT_EQ(amp->front(), "--mcp-config");
  const auto servers = json::parse(amp->back());
  EXPECT_EQ(servers.at("brindlemoor_browser").at("includeTools").size(), 12U);
  EXPECT_EQ(servers.at("tok").at("command"), "tool");

  for (const auto& arg : {copilot->front(), amp->back()}) EXPECT_EQ(arg.find("s3cret"), std::string::npos);
}

TEST(BuildInlineMcpArguments, GooseQuotesEachExtensionCommand) {
  auto entry = test_entry("/work/tree");
  entry.plugin_servers = {local_server("tool", "my tool", {"it's"}), remote_server("web", "https://x.example/mcp")};
  const auto goose = build_inline_mcp_arguments(AgentKind::Goose, entry);
  ASSERT_TRUE(goose);
  EXPECT_EQ(*goose,
            (std::vector<std::string>{"--with-extension", "'/opt/brindlemoor/brindlemoor' '--brindlemoor-browser-mcp'",
                                      "--with-extension", R"('my tool' 'it'\''s')", "--with-streamable-http-extension",
                                      "https://x.example/mcp"}));

  entry.plugin_servers = {local_server("tool", "tool", {"a\nb"})};
  EXPECT_FALSE(build_inline_mcp_arguments(AgentKind::Goose, entry));
  entry.plugin_servers = {local_server("tool", std::nullopt)};
  EXPECT_FALSE(build_inline_mcp_arguments(AgentKind::Goose, entry));
  EXPECT_FALSE(build_inline_mcp_arguments(AgentKind::Codex, test_entry("/work/tree")));
  EXPECT_FALSE(build_inline_mcp_arguments(AgentKind::Aider, test_entry("/work/tree")));

  EXPECT_EQ(build_goose_extension_command("", {}), std::nullopt);
  EXPECT_EQ(build_goose_extension_command("x", {std::string(max_mcp_config_bytes - 6, 'a')}),
            "'x' '" + std::string(max_mcp_config_bytes - 6, 'a') + "'");
  EXPECT_EQ(build_goose_extension_command("x", {std::string(max_mcp_config_bytes - 5, 'a')}), std::nullopt);
}

TEST(SerializeMcpConfigJson, AtMost32768BytesOfCompactText) {
  EXPECT_EQ(serialize_mcp_config_json(json{{"b", 1}, {"a", json::array({1, 2})}}), R"({"a":[1,2],"b":1})");
  EXPECT_TRUE(serialize_mcp_config_json(json(std::string(max_mcp_config_bytes - 2, 'a'))));
  EXPECT_FALSE(serialize_mcp_config_json(json(std::string(max_mcp_config_bytes - 1, 'a'))));
  EXPECT_FALSE(serialize_mcp_config_json(json("\xff")));
}

}  // namespace
}  // namespace brindlemoor::agents
