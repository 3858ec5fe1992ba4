#include "agents/launch/run_command_line.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

using Args = std::vector<std::string>;

const std::string prompt = "Fix the bug";

Args args_of(AgentKind kind, bool resume, bool read_only, bool full_access, AgentRunCommandOptions options = {}) {
  return build_agent_run_cli_args(kind, prompt, options, resume, read_only, full_access);
}

TEST(RunCommandLineTest, CodexSandboxResumeAndApproval) {
  EXPECT_EQ(args_of(AgentKind::Codex, false, false, false),
            (Args{"exec", "--json", "-c", "sandbox_workspace_write.network_access=false", prompt}));
  EXPECT_EQ(args_of(AgentKind::Codex, false, false, true),
            (Args{"exec", "--json", "-c", "sandbox_workspace_write.network_access=true", prompt}));
  EXPECT_EQ(args_of(AgentKind::Codex, true, true, true),
            (Args{"exec", "--sandbox", "read-only", "resume", "--last", "--json", "-c",
                  "sandbox_workspace_write.network_access=false", prompt}));
}

TEST(RunCommandLineTest, ClaudeAndGrokSessions) {
  const Args fixed{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                   "--permission-mode"};
  auto expect = [&](Args tail) {
    Args all = fixed;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const AgentRunCommandOptions with_session{.session_id = "S"};
  EXPECT_EQ(args_of(AgentKind::Claude, true, false, false, with_session), expect({"acceptEdits", "--resume", "S", prompt}));
  EXPECT_EQ(args_of(AgentKind::Claude, false, false, false, with_session),
            expect({"acceptEdits", "--session-id", "S", prompt}));
  EXPECT_EQ(args_of(AgentKind::Claude, true, false, false), expect({"acceptEdits", "--continue", prompt}));
  EXPECT_EQ(args_of(AgentKind::Claude, false, true, false), expect({"plan", prompt}));
  EXPECT_EQ(args_of(AgentKind::GrokBuild, true, false, false, with_session),
            (Args{"--output-format", "streaming-json", "--resume", "S", "-p", prompt}));
}

TEST(RunCommandLineTest, PromptPlacesOfTheOtherKinds) {
  const AgentRunCommandOptions with_session{.session_id = "S"};
  EXPECT_EQ(args_of(AgentKind::Copilot, true, false, false, with_session),
            (Args{"--prompt", prompt, "--output-format=json", "--session-id", "S"}));
  EXPECT_EQ(args_of(AgentKind::Amp, false, false, false), (Args{"--execute", prompt, "--stream-json"}));
  EXPECT_EQ(args_of(AgentKind::Goose, true, false, false, with_session),
            (Args{"run", "--quiet", "--output-format", "stream-json", "--name", "S", "--resume", "--text", prompt}));
  EXPECT_EQ(args_of(AgentKind::Antigravity, false, true, false),
            (Args{"--print=" + prompt, "--output-format", "stream-json", "--mode", "plan", "--new-project"}));
  EXPECT_EQ(args_of(AgentKind::Omp, false, false, false), (Args{"--print", "--mode", "json", prompt}));
  EXPECT_EQ(args_of(AgentKind::Pi, true, false, false, {.state_folder = "/data/state"}),
            (Args{"--print", "--mode", "json", "--session-dir", "/data/state", "--continue", prompt}));
  EXPECT_EQ(args_of(AgentKind::Kilo, true, false, false), (Args{"run", "--format", "json", "--continue", prompt}));
  EXPECT_EQ(args_of(AgentKind::Droid, false, false, false),
            (Args{"exec", "--output-format", "stream-json", "--auto", "low", prompt}));
  EXPECT_EQ(args_of(AgentKind::Droid, false, true, false), (Args{"exec", "--output-format", "stream-json", prompt}));
  EXPECT_EQ(args_of(AgentKind::CommandCode, false, false, false),
            (Args{"--print", "--output-format", "json", "--skip-onboarding", prompt}));
  EXPECT_EQ(args_of(AgentKind::Cursor, true, false, false),
            (Args{"-p", "--output-format", "stream-json", "--continue", prompt}));
}

TEST(RunCommandLineTest, ClineApprovalFollowsFullAccessAndReadOnly) {
  EXPECT_EQ(args_of(AgentKind::Cline, false, false, false), (Args{"--json", "--auto-approve", "false", prompt}));
  EXPECT_EQ(args_of(AgentKind::Cline, false, false, true), (Args{"--json", prompt}));
  EXPECT_EQ(args_of(AgentKind::Cline, false, true, true), (Args{"--json", "--plan", "--auto-approve", "false", prompt}));
}

TEST(RunCommandLineTest, ModelsEffortsAndProviders) {
  EXPECT_EQ(filter_model_and_effort(AgentKind::Goose, "m", "high"), std::make_pair(std::optional<std::string>(),
                                                                                    std::optional<std::string>()));
  EXPECT_EQ(filter_model_and_effort(AgentKind::Copilot, "m", "high"),
            std::make_pair(std::optional<std::string>("m"), std::optional<std::string>()));
  EXPECT_EQ(filter_model_and_effort(AgentKind::Codex, "m", "high"),
            std::make_pair(std::optional<std::string>("m"), std::optional<std::string>("high")));
  const AgentRunCommandOptions provider{.provider_id = "p"};
  EXPECT_EQ(qualify_model_with_provider("m", provider), "p/m");
  EXPECT_EQ(qualify_model_with_provider("a/b", provider), "a/b");
  EXPECT_EQ(qualify_model_with_provider("m", {}), "m");
  EXPECT_EQ(qualify_model_with_provider(std::nullopt, provider), std::nullopt);
}

TEST(RunCommandLineTest, FindsAndLocatesThePrompt) {
  EXPECT_EQ(find_prompt_argument(Args{"run", "--format", "json", "json"}, "json", AgentKind::Opencode), 3U);
  EXPECT_EQ(find_prompt_argument(Args{"--print=json", "x"}, "json", AgentKind::Antigravity), 0U);
  EXPECT_EQ(find_prompt_argument(Args{"--print=json"}, "json", AgentKind::Omp), std::nullopt);
  const Args goose{"run", "--text", prompt};
  EXPECT_EQ(locate_prompt_argument(AgentKind::Goose, goose, 2), 1U);
  EXPECT_EQ(locate_prompt_argument(AgentKind::Copilot, Args{prompt, "--prompt"}, 0), std::nullopt);
  EXPECT_EQ(locate_prompt_argument(AgentKind::Amp, Args{"x", prompt}, 1), std::nullopt);
  EXPECT_EQ(locate_prompt_argument(AgentKind::Cursor, Args{"-p", prompt}, 1), 1U);
  // Grok's "-p" takes the prompt as its value: nothing may come between them.
  EXPECT_EQ(locate_prompt_argument(AgentKind::GrokBuild, Args{"-p", prompt}, 1), 0U);
}

}  // namespace
}  // namespace brindlemoor::agents
