#include "app/modes/process_mode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "fixtures/temp_dir.hpp"

namespace brindlemoor::app {
namespace {

constexpr const char* token = "0b5e3c1a-6f0e-4f2a-9d6b-2f9c8e7a1b3d";
constexpr const char* v4 = "9f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
constexpr const char* v1 = "9f1c2d3e-4b5a-1c6d-8e7f-0a1b2c3d4e5f";

ProcessMode choose(std::vector<std::string> arguments, std::map<std::string, std::string> env = {}) {
  return choose_process_mode(arguments, [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

template <class Mode>
bool is(const ProcessMode& mode) {
  return std::holds_alternative<Mode>(mode);
}

TEST(ProcessMode, StartsTheDesktopApplicationUnlessAnOptionWordDecides) {
  EXPECT_TRUE(is<DesktopMode>(choose({})));
  EXPECT_TRUE(is<DesktopMode>(choose({"--background"})));
  EXPECT_TRUE(is<DesktopMode>(choose({"x", "--brindlemoor-gmail-mcp", "--connection", v4, "--permission", "read"})));
  EXPECT_TRUE(is<RefusedServiceMode>(choose({"x", "--brindlemoor-browser-mcp"})));
  EXPECT_TRUE(is<BrowserToolBridge>(choose({"--brindlemoor-browser-mcp"})));
}

TEST(ProcessMode, ChecksThePersonalAgentBridgeEnvironment) {
  struct Case {
    std::string port;
    std::optional<std::string> token_value;
    bool accepted;
  };
  const Case cases[] = {
      {"8080", token, true},         {"+8080", token, true},        {"1023", token, false}, {"65536", token, false},
      {"1024", token, true},         {"+", token, false},           {"", token, false},     {"80a0", token, false},
      {"8080", std::nullopt, false}, {"8080", "not-a-uuid", false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env{{"BRINDLEMOOR_AGENT_TOOL_PORT", c.port}};
    if (c.token_value) env["BRINDLEMOOR_AGENT_TOOL_TOKEN"] = *c.token_value;
    auto mode = choose({"--brindlemoor-personal-agent-mcp"}, env);
    EXPECT_EQ(is<PersonalAgentToolBridge>(mode), c.accepted) << c.port;
    if (c.accepted) {
      EXPECT_EQ(std::get<PersonalAgentToolBridge>(mode).port, std::stoi(c.port));
    }
  }
  EXPECT_TRUE(is<RefusedServiceMode>(
      choose({"--brindlemoor-personal-agent-mcp", "extra"},
             {{"BRINDLEMOOR_AGENT_TOOL_PORT", "8080"}, {"BRINDLEMOOR_AGENT_TOOL_TOKEN", token}})));
}

TEST(ProcessMode, ReadsEachServiceCommandLineExactly) {
  const std::string cleanup = "--brindlemoor-phase9-profile-cleanup";
  struct Case {
    std::vector<std::string> arguments;
    bool served;
  };
  const Case cases[] = {
      {{cleanup, "1234", "/data", v4}, true},
      {{cleanup, "+1234", "/data", v4}, true},
      {{cleanup, "1234", "/data", v1}, false},
      {{cleanup, "1234", "/data", v4, "fifth"}, false},
      {{cleanup, "4294967296", "/data", v4}, false},
      {{"--brindlemoor-gmail-mcp", "--permission", "read", "--connection", v4}, true},
      {{"--brindlemoor-gmail-mcp", "--connection", v4}, false},
      {{"--brindlemoor-gmail-mcp", "--connection", v4, "--permission", "compose"}, false},
      {{"--brindlemoor-gmail-mcp", "--connection", "not-a-uuid", "--permission", "read"}, false},
      {{"--brindlemoor-gmail-mcp", "--connection", v4, "--permission"}, false},
      {{"--brindlemoor-gmail-mcp", "--connection", v4, "--permission", "read", "extra"}, false},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", v4}, false},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", v4, "--endpoint", "https://x.example/mcp"}, true},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", v4, "--endpoint", "http://example.com/mcp"}, false},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", v4, "--endpoint", "https://127.0.0.1/mcp"}, false},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", v4, "--endpoint", "https://192.168.1.9/mcp"}, false},
      {{"--brindlemoor-remote-bearer-mcp", "--connection", "x", "--endpoint", "https://x.example/mcp"}, false},
      {{"--brindlemoor-remote-oauth-mcp", "--connection", v4}, true},
      {{"--brindlemoor-remote-oauth-mcp", "--connection", v4, "--endpoint", "https://x.example/mcp"}, false},
  };
  for (const auto& c : cases) {
    auto mode = choose(c.arguments);
    EXPECT_EQ(!is<RefusedServiceMode>(mode) && !is<DesktopMode>(mode), c.served) << c.arguments[0];
    EXPECT_FALSE(is<DesktopMode>(mode));
  }
  auto gmail = std::get<GmailBridge>(choose({"--brindlemoor-gmail-mcp", "--connection", "x", "--connection", v4,
                                             "--permission", "send", "--permission", "drafts"}));
  EXPECT_EQ(gmail.connection, v4);
  EXPECT_EQ(gmail.permission_pack, "drafts");
}

TEST(ProcessMode, HandsTheBearerBridgeItsEndpointNormalised) {
  const auto bearer = std::get<RemotePluginBridge>(
      choose({"--brindlemoor-remote-bearer-mcp", "--connection", v4, "--endpoint", "HTTPS://X.Example:443/a/../mcp"}));
  EXPECT_EQ(bearer.connection, v4);
  EXPECT_EQ(bearer.endpoint, "https://x.example/mcp");
  EXPECT_EQ(std::get<RemotePluginBridge>(choose({"--brindlemoor-remote-oauth-mcp", "--connection", v4})).endpoint,
            std::nullopt);
}

TEST(ProcessMode, ServesYoutubeForAKnownPackOverAFolderResolvedToItsRealPath) {
  const testing::TempDir dir;
  const auto real = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(real / "root");
  std::ofstream(real / "file");
  std::filesystem::create_symlink(real / "root", real / "link");
  const auto youtube = [&](std::string channel, std::string pack, const std::filesystem::path& root) {
    return choose({"--brindlemoor-youtube-mcp", "--connection", v4, "--channel", std::move(channel), "--permission",
                   std::move(pack), "--root", root.string()});
  };
  const auto served = youtube("UC1234567890abcd", "analytics", real / "link");
  ASSERT_TRUE(is<YoutubeToolBridge>(served));
  EXPECT_EQ(std::get<YoutubeToolBridge>(served).root, (real / "root").string());
  EXPECT_EQ(std::get<YoutubeToolBridge>(served).permission_pack, "analytics");
  EXPECT_TRUE(is<YoutubeToolBridge>(youtube("UC1234567890abcd", "manage", real / "root" / ".")));
  for (const auto& [channel, pack, root] :
       {std::tuple{"UC1234567890abc", "manage", real / "root"}, std::tuple{"UC1234567890ab.d", "manage", real / "root"},
        std::tuple{"UC1234567890abcd", "Upload", real / "root"}, std::tuple{"UC1234567890abcd", "read", real / "root"},
        std::tuple{"UC1234567890abcd", "manage", real / "file"},
        std::tuple{"UC1234567890abcd", "manage", real / "missing"}}) {
    EXPECT_TRUE(is<RefusedServiceMode>(youtube(channel, pack, root))) << channel << " " << pack << " " << root;
  }
  EXPECT_TRUE(is<RefusedServiceMode>(choose({"--brindlemoor-youtube-mcp", "--connection", v4, "--channel",
                                             "UC1234567890abcd", "--permission", "manage", "--root"})));
}

}  // namespace
}  // namespace brindlemoor::app
