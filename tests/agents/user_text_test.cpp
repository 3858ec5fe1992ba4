// User text reaches the agent as its message, never as an option.
#include "agents/launch/user_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/manifest/agent_manifest.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"

namespace brindlemoor::agents {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

TEST(UserText, EachFormHandsTheTextOverWhole) {
  struct Case {
    AgentKind kind;
    Words arguments;  // the text stands at index 1
    Words expected;
  };
  const std::vector<Case> cases{
      {AgentKind::Codex, {"-p", "Fix it"}, {"-p", "--", "Fix it"}},
      // Whatever was added behind the text goes in front of "--".
      {AgentKind::Claude, {"-p", "--help", "--model", "m"}, {"-p", "--model", "m", "--", "--help"}},
      {AgentKind::Pi, {"-p", "Fix it", "--model", "m"}, {"-p", "Fix it", "--model", "m"}},
      {AgentKind::Pi, {"-p", "a-b @c"}, {"-p", "a-b @c"}},
      {AgentKind::Pi, {"-p", "--help"}, {"-p", " --help"}},
      {AgentKind::Pi, {"-p", "-v explain", "--model", "m"}, {"-p", " -v explain", "--model", "m"}},
      {AgentKind::Pi, {"-p", "@notes.md"}, {"-p", " @notes.md"}},
      {AgentKind::Copilot, {"--prompt", "-x it", "--json"}, {"--prompt=-x it", "--json"}},
      {AgentKind::Copilot, {"--model", "-x it"}, {"--model", "-x it"}},
      {AgentKind::Antigravity, {"a", "--print=-x it"}, {"a", "--print=-x it"}},
      {AgentKind::Goose, {"--text", "Fix it"}, {"--text", "Fix it"}},
      // Cline runs a lone word as its command of that name, "--" or not.
      {AgentKind::Cline, {"--json", "auth"}, {"--json", "--", "auth "}},
      {AgentKind::Cline, {"--json", "-x"}, {"--json", "--", "-x "}},
      {AgentKind::Cline, {"--json", "Fix\nit"}, {"--json", "--", "Fix\nit"}},
  };
  for (const auto& c : cases) {
    Words arguments = c.arguments;
    hand_over_user_text(c.kind, arguments, 1);
    EXPECT_EQ(arguments, c.expected) << agent_kind_id(c.kind) << ": " << c.arguments[1];
  }
  EXPECT_EQ(user_text_arguments(AgentKind::Kilo, "-x"), (Words{"--", "-x"}));
  EXPECT_EQ(user_text_arguments(AgentKind::Pi, "-x"), (Words{" -x"}));
  // A text that is an option's value follows its flag, never "--".
  EXPECT_EQ(user_text_arguments(AgentKind::GrokBuild, "Fix it"), (Words{"-p", "Fix it"}));
  EXPECT_EQ(user_text_arguments(AgentKind::Copilot, "-x it"), (Words{"--prompt=-x it"}));
}

TEST(UserText, AKindWithoutASafeFormRefusesOnlyWhatItWouldReadAsAnOption) {
  EXPECT_EQ(check_user_text(AgentKind::Goose, "-x Create the file").error(),
            "Goose cannot be handed a prompt that begins with \"-\" without reading it as an option. Begin the "
            "prompt with other text.");
  EXPECT_FALSE(check_user_text(AgentKind::Amp, "--help me"));
  EXPECT_EQ(check_user_text(AgentKind::GrokBuild, "-- two dashes").error(),
            "Grok Build cannot be handed a prompt that begins with \"-\" without reading it as an option. Begin "
            "the prompt with other text.");
  EXPECT_TRUE(check_user_text(AgentKind::Goose, "@notes.md and a-b"));
  EXPECT_TRUE(check_user_text(AgentKind::Goose, " -x"));
  for (const auto kind : {AgentKind::Codex, AgentKind::Claude, AgentKind::Pi, AgentKind::Copilot}) {
    EXPECT_TRUE(check_user_text(kind, "-x Create the file")) << agent_kind_id(kind);
  }
}

// Pi refuses "--" and reads any other word that begins with "-" as an option.
TEST(UserText, PiRunsEveryMessageItIsHanded) {
  testing::TempDir dir;
  testing::install_fake_agents(dir / "bin", {"pi"});
  auto run = [&](Words message) {
    platform::ProcessInvocation invocation;
    invocation.program = (dir / "bin" / "pi").string();
    invocation.arguments = {"--print", "--mode", "json", "--session", "p:1"};
    invocation.arguments.insert(invocation.arguments.end(), message.begin(), message.end());
    invocation.working_folder = dir.path();
    invocation.environment = {{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()}};
    invocation.time_limit = 60s;
    invocation.max_output_bytes = 1 << 16;
    return platform::run_captured_process(invocation, platform::CancelFlag{});
  };

  const auto refused = run({"--", "Fix it"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().output.standard_error, "Error: Unknown option: --\n");

  for (const std::string message : {"Fix it", "--help", "-v explain", "@notes.md"}) {
    SCOPED_TRACE(message);
    EXPECT_TRUE(run(user_text_arguments(AgentKind::Pi, message)));
    const auto starts = testing::read_fake_agent_log(dir / "log.jsonl");
    const std::string last = starts.back()["argv"].back();
    EXPECT_TRUE(last.ends_with(message)) << last;
  }
}

}  // namespace
}  // namespace brindlemoor::agents
