// A turn's message reaches the agent as its message, never as an option.
#include "agents/turn_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_manifest.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"

namespace brindlemoor::agents {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

TEST(TurnMessage, EachFormHandsTheMessageOverWhole) {
  struct Case {
    TurnMessage form;
    std::string message;
    Words expected;
  };
  const std::vector<Case> cases{
      {TurnMessage::after_end_of_options, "Fix it", {"--", "Fix it"}},
      {TurnMessage::after_end_of_options, "--help", {"--", "--help"}},
      {TurnMessage::leading_space, "Fix it", {"Fix it"}},
      {TurnMessage::leading_space, "a-b @c", {"a-b @c"}},
      {TurnMessage::leading_space, "--help", {" --help"}},
      {TurnMessage::leading_space, "-v explain", {" -v explain"}},
      {TurnMessage::leading_space, "@notes.md", {" @notes.md"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(turn_message_arguments(c.form, c.message), c.expected) << c.message;
  }
}

// Pi refuses "--" and reads any other word that begins with "-" as an option.
TEST(TurnMessage, PiRunsEveryMessageItIsHanded) {
  testing::TempDir dir;
  testing::install_fake_agents(dir / "bin", {"pi"});
  const auto& turn = agent_adapter_manifest_entry(AgentKind::Pi).launch.turn;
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

  const auto refused = run(turn_message_arguments(TurnMessage::after_end_of_options, "Fix it"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().output.standard_error, "Error: Unknown option: --\n");

  for (const std::string message : {"Fix it", "--help", "-v explain", "@notes.md"}) {
    SCOPED_TRACE(message);
    EXPECT_TRUE(run(turn_message_arguments(turn.message, message)));
    const auto starts = testing::read_fake_agent_log(dir / "log.jsonl");
    const std::string last = starts.back()["argv"].back();
    EXPECT_TRUE(last.ends_with(message)) << last;
  }
}

}  // namespace
}  // namespace brindlemoor::agents
