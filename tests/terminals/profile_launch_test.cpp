#include "terminals/launch/profile_launch.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlemoor::terminals {
namespace {

using agents::AgentKind;
using workspaces::TerminalProfileKind;

class ProfileLaunch : public ::testing::Test {
 protected:
  ProfileLaunch() {
    for (const char* name : {"codex", "claude", "opencode", "goose", "cline", "cursor-agent"}) {
      testing::write_script(programs.path() / name, "exit 0");
    }
    context.search_folders = {programs.path()};
    context.environment = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}, {"=C:", "C:\\work"}, {"SHELL", "/bin/sh"}};
    for (const auto kind : {AgentKind::Codex, AgentKind::Claude, AgentKind::Opencode, AgentKind::Goose,
                            AgentKind::Cline, AgentKind::Cursor}) {
      agents.push_back({.agent_kind = kind, .available = true, .executable_path = std::nullopt});
    }
  }

  std::expected<AgentLaunchCommand, ProfileLaunchError> build(ProfileLaunchSpec spec) const {
    return build_profile_launch_command(spec, agents, context);
  }

  static ProfileLaunchSpec spec(TerminalProfileKind kind) {
    ProfileLaunchSpec spec;
    spec.kind = kind;
    spec.id = std::string(profile_kind_id(kind));
    return spec;
  }

  testing::TempDir programs;
  LaunchHostContext context;
  std::vector<AgentAvailability> agents;
};

TEST_F(ProfileLaunch, ChecksTheProfileBeforeAnythingElse) {
  struct Case {
    std::string label;
    ProfileLaunchSpec spec;
    ProfileLaunchError error;
  };
  auto wrong_id = spec(TerminalProfileKind::claude);
  wrong_id.id = "Claude";
  auto long_custom = spec(TerminalProfileKind::custom);
  long_custom.id = std::string(121, 'c');
  long_custom.command = "sh";
  auto goose_model = spec(TerminalProfileKind::goose);
  goose_model.model = "m";
  auto copilot_effort = spec(TerminalProfileKind::copilot);
  copilot_effort.effort = "high";
  auto nul_argument = spec(TerminalProfileKind::codex);
  nul_argument.args = {std::string("a\0b", 3)};
  auto bad_environment = spec(TerminalProfileKind::codex);
  bad_environment.environment = {{"A=B", "v"}};
  auto line_in_value = spec(TerminalProfileKind::codex);
  line_in_value.environment = {{"A", "v\nw"}};
  auto missing_explicit = spec(TerminalProfileKind::codex);
  missing_explicit.executable_path = "/brindlemoor/no/codex";
  missing_explicit.command = "codex";
  auto bare_custom = spec(TerminalProfileKind::custom);
  const std::vector<Case> cases{
      {"id not canonical", wrong_id, ProfileLaunchError::invalid_profile},
      {"custom id of 121 bytes", long_custom, ProfileLaunchError::invalid_profile},
      {"goose takes no model", goose_model, ProfileLaunchError::invalid_profile},
      {"copilot takes no effort", copilot_effort, ProfileLaunchError::invalid_profile},
      {"NUL in an argument", nul_argument, ProfileLaunchError::invalid_argument},
      {"= in a variable name", bad_environment, ProfileLaunchError::invalid_environment},
      {"line feed in a value", line_in_value, ProfileLaunchError::invalid_environment},
      {"gemini has no adapter", spec(TerminalProfileKind::gemini), ProfileLaunchError::invalid_profile},
      {"aider has no adapter", spec(TerminalProfileKind::aider), ProfileLaunchError::invalid_profile},
      {"amp is not in the list", spec(TerminalProfileKind::amp), ProfileLaunchError::agent_unavailable},
      {"explicit path missing", missing_explicit, ProfileLaunchError::program_not_found},
      {"custom without a program", bare_custom, ProfileLaunchError::program_not_found},
  };
  for (const auto& [label, profile, error] : cases) {
    const auto built = build(profile);
    ASSERT_FALSE(built.has_value()) << label;
    EXPECT_EQ(built.error(), error) << label;
  }
  auto custom = spec(TerminalProfileKind::custom);
  custom.id = std::string(120, 'c');
  custom.command = "sh";
  EXPECT_TRUE(build(custom).has_value());
}

TEST_F(ProfileLaunch, AddsEachAgentsOptionsInOrder) {
  struct Case {
    ProfileLaunchSpec spec;
    std::vector<std::string> args;
  };
  auto codex = spec(TerminalProfileKind::codex);
  codex.full_access = true;
  codex.model = "gpt-5";
  codex.effort = "high";
  auto opencode = spec(TerminalProfileKind::opencode);
  opencode.model = "m";
  opencode.effort = "max";
  opencode.args = {"--first"};
  auto cline = spec(TerminalProfileKind::cline);
  cline.full_access = true;
  auto claude = spec(TerminalProfileKind::claude);
  claude.full_access = true;
  claude.effort = "low";
  auto cursor = spec(TerminalProfileKind::cursor);
  cursor.full_access = true;
  cursor.model = "auto";
  const std::vector<Case> cases{
      {codex,
       {"--dangerously-bypass-approvals-and-sandbox", "--model", "gpt-5", "-c", "model_reasoning_effort=\"high\""}},
      {opencode, {"--first", "--model", "m", "--variant", "max"}},
      {cline, {"--auto-approve", "true"}},
      {claude, {"--dangerously-skip-permissions", "--effort", "low"}},
      {cursor, {"--force", "--model", "auto"}},
  };
  for (const auto& [profile, args] : cases) {
    const auto built = build(profile);
    ASSERT_TRUE(built.has_value()) << profile.id;
    EXPECT_EQ(built->args, args) << profile.id;
    EXPECT_EQ(built->program.parent_path(), programs.path()) << profile.id;
  }
}

TEST_F(ProfileLaunch, BuildsTheEnvironmentFromTheHostsAndTheProfiles) {
  auto goose = spec(TerminalProfileKind::goose);
  goose.full_access = true;
  goose.environment = {{"CLAUDE_CODE_CHILD_SESSION", "1"}, {"HOME", "/home/other"}, {"EXTRA", ""}};
  const auto built = build(goose);
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->args.empty());
  const std::map<std::string, std::string> expected{
      {"EXTRA", ""}, {"GOOSE_MODE", "auto"}, {"HOME", "/home/other"}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/sh"}};
  EXPECT_EQ(built->environment, expected);
}

TEST_F(ProfileLaunch, ShellKindsStartThePlatformsStandIns) {
  struct Case {
    TerminalProfileKind kind;
    std::filesystem::path program;
  };
  const std::vector<Case> without_pwsh{
      {TerminalProfileKind::powershell, "/bin/sh"},  // the login shell
      {TerminalProfileKind::cmd, "/bin/sh"},
  };
  agents.clear();  // shells need no agent
  if (platform::find_in_search_path("pwsh", "/usr/bin:/bin")) GTEST_SKIP() << "pwsh is installed here";
  for (const auto& [kind, program] : without_pwsh) {
    const auto built = build(spec(kind));
    ASSERT_TRUE(built.has_value()) << profile_kind_id(kind);
    EXPECT_EQ(built->program, program);
  }
  for (const auto kind : {TerminalProfileKind::git_bash, TerminalProfileKind::wsl}) {
    const auto built = build(spec(kind));
    ASSERT_TRUE(built.has_value()) << profile_kind_id(kind);
    EXPECT_EQ(built->program.filename(), "bash");
  }
  testing::write_script(programs.path() / "pwsh", "exit 0");
  const auto powershell = build(spec(TerminalProfileKind::powershell));
  ASSERT_TRUE(powershell.has_value());
  EXPECT_EQ(powershell->program, programs.path() / "pwsh");
  EXPECT_EQ(build(spec(TerminalProfileKind::codex)).error(), ProfileLaunchError::agent_unavailable);
}

TEST_F(ProfileLaunch, PrefersTheDetectedProgramOfTheAgent) {
  testing::write_script(programs.path() / "codex-detected", "exit 0");
  agents.insert(
      agents.begin(),
      {.agent_kind = AgentKind::Codex, .available = true, .executable_path = programs.path() / "codex-detected"});
  const auto built = build(spec(TerminalProfileKind::codex));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->program, programs.path() / "codex-detected");

  agents.front().available = false;  // the first entry decides
  EXPECT_EQ(build(spec(TerminalProfileKind::codex)).error(), ProfileLaunchError::agent_unavailable);
}

TEST(InterpreterPrefix, InsertsAfterTheProgramOfAnInterpreterLine) {
  std::vector<std::string> wrapped{"/d", "/s", "/c", "C:\\shim.cmd", "--x"};
  insert_after_interpreter_prefix(wrapped, {"a", "b"});
  EXPECT_EQ(wrapped, (std::vector<std::string>{"/d", "/s", "/c", "C:\\shim.cmd", "a", "b", "--x"}));
  std::vector<std::string> short_prefix{"/d", "/s", "/c"};
  insert_after_interpreter_prefix(short_prefix, {"a"});
  EXPECT_EQ(short_prefix, (std::vector<std::string>{"/d", "/s", "/c", "a"}));
  std::vector<std::string> plain{"--x"};
  insert_after_interpreter_prefix(plain, {"a"});
  EXPECT_EQ(plain, (std::vector<std::string>{"a", "--x"}));
}

}  // namespace
}  // namespace brindlemoor::terminals
