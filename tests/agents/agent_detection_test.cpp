#include "agents/detection/agent_detection.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agents/launch/launch_programs.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

namespace brindlemoor::agents {
namespace {

using nlohmann::ordered_json;
using testing::ScopedEnvironment;

class AgentDetectionTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";

  void SetUp() override { testing::install_fake_agents(bin, {"claude", "cursor-agent"}); }
};

TEST_F(AgentDetectionTest, FindsTheInstalledAgentsInCatalogueOrder) {
  ScopedEnvironment path("PATH", bin.string());
  const auto agents = detect_agent_clis();
  ASSERT_EQ(agents.size(), 15U);
  std::vector<std::string_view> ids;
  for (const auto& agent : agents) {
    ids.push_back(agent_kind_id(agent.kind));
    const bool installed = agent.kind == AgentKind::Claude || agent.kind == AgentKind::Cursor;
    EXPECT_EQ(agent.missing, !installed) << agent.name;
    EXPECT_EQ(agent.executable_path.has_value(), installed) << agent.name;
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"codex", "claude", "opencode", "copilot", "goose", "cline", "amp",
                                                "cursor", "droid", "grok", "antigravity", "omp", "command-code", "pi",
                                                "kilo"}));
  EXPECT_EQ(agents[7].executable_path, (bin / "cursor-agent").string());

  const auto claude = write_catalogue_entry(agents[1]);
  ordered_json expected = ordered_json::object();
  expected["id"] = "claude";
  expected["name"] = "Claude Code";
  expected["executablePath"] = (bin / "claude").string();
  expected["availability"] = "available";
  expected["capabilities"] = write_agent_capabilities(agent_adapter_capabilities(AgentKind::Claude));
  expected["compatibility"] = nullptr;
  expected["compatibilityDetail"] = nullptr;
  expected["version"] = nullptr;
  EXPECT_EQ(claude.dump(), expected.dump());
  const auto codex = write_catalogue_entry(agents[0]);
  EXPECT_EQ(codex["availability"], "missing");
  EXPECT_EQ(codex["executablePath"], nullptr);
}

TEST_F(AgentDetectionTest, WithoutPathEveryAgentIsMissing) {
  ScopedEnvironment path("PATH", std::nullopt);
  for (const auto& agent : detect_agent_clis()) {
    EXPECT_TRUE(agent.missing);
    EXPECT_FALSE(agent.executable_path);
  }
}

// Folders come in PATH order; a folder of the program's name, a file that
// may not be run and relative entries count for nothing.
TEST_F(AgentDetectionTest, TakesTheFirstExecutableFileAlongPath) {
  std::filesystem::create_directories(dir / "early" / "codex");
  std::ofstream(dir / "early" / "claude") << "not executable";
  testing::install_fake_agents(dir / "late", {"codex", "claude"});
  testing::install_fake_agents(dir / "relative", {"amp"});
  std::filesystem::current_path(dir.path());
  const std::string search = "relative::" + (dir / "early").string() + ":" + (dir / "late").string() + ":" +
                             bin.string();
  ScopedEnvironment path("PATH", search);
  const auto agents = detect_agent_clis();
  EXPECT_EQ(agents[0].executable_path, (dir / "late" / "codex").string());
  EXPECT_EQ(agents[1].executable_path, (dir / "late" / "claude").string());
  EXPECT_TRUE(agents[6].missing);
  EXPECT_EQ(find_program_on_path("claude"), (dir / "late" / "claude").string());
  EXPECT_EQ(find_program_on_path("late/claude"), std::nullopt);
  std::filesystem::current_path("/");
}

TEST(AgentDetectionRulesTest, UsablePathTexts) {
  EXPECT_TRUE(is_usable_path_text("/a"));
  EXPECT_TRUE(is_usable_path_text(std::string(4096, 'a')));
  EXPECT_FALSE(is_usable_path_text(std::string(4097, 'a')));
  EXPECT_FALSE(is_usable_path_text(""));
  EXPECT_FALSE(is_usable_path_text(std::string("/a\0b", 4)));
  EXPECT_FALSE(is_usable_path_text("/a\nb"));
  EXPECT_FALSE(is_usable_path_text("/a\rb"));
}

TEST(BuiltinTerminalProfilesTest, ListsNineteenProfilesWithTheirPrograms) {
  testing::TempDir dir;
  testing::install_fake_agents(dir / "bin", {"claude", "agy"});
  ScopedEnvironment path("PATH", (dir / "bin").string());
  const auto profiles = list_builtin_terminal_profiles();
  std::vector<std::string> ids;
  for (const auto& profile : profiles) ids.push_back(profile["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"powershell", "cmd", "git-bash", "wsl", "codex", "omp", "command-code", "pi",
                                           "kilo", "claude", "opencode", "copilot", "goose", "cline", "amp", "cursor",
                                           "droid", "grok", "antigravity"}));
  EXPECT_EQ(profiles[2].dump(),
            R"({"id":"git-bash","kind":"git-bash","name":"Git Bash","icon":"git","command":"brindlemoor-git-bash",)"
            R"("args":[],"environment":{},"builtIn":true,"executablePath":null,"availability":"available"})");
  EXPECT_EQ(profiles[9]["executablePath"], (dir / "bin" / "claude").string());
  EXPECT_EQ(profiles[9]["availability"], "available");
  EXPECT_EQ(profiles[18]["command"], "agy");
  EXPECT_EQ(profiles[18]["availability"], "available");
  EXPECT_EQ(profiles[15]["command"], "cursor-agent");
  EXPECT_EQ(profiles[15]["executablePath"], nullptr);
  EXPECT_EQ(profiles[15]["availability"], "missing");
}

TEST(BuiltinTerminalProfilesTest, ProgramNamesOfProfileKinds) {
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
      {"cursor", "cursor-agent"}, {"antigravity", "agy"}, {"codex", "codex"}, {"command-code", "command-code"},
      {"powershell", std::nullopt}, {"custom", std::nullopt}, {"gemini", std::nullopt}, {"aider", std::nullopt},
      {"deepseek", std::nullopt}, {"Codex", std::nullopt}, {"", std::nullopt}};
  for (const auto& [kind, program] : cases) EXPECT_EQ(profile_kind_program_name(kind), program) << kind;
}

}  // namespace
}  // namespace brindlemoor::agents
