// Asks each installed per-turn agent for its help text and checks that the
// flags its thread turns use are there. Never starts a turn and involves no
// account or credentials. Skipped unless BRINDLEMOOR_INSTALLED_AGENTS is set;
// an agent not found on PATH is passed over.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

namespace brindlemoor::thread_runtime {
namespace {

struct AgentFlags {
  std::string program;
  std::vector<std::string> help;  // the arguments that print the help of the mode a turn uses
  std::vector<std::string> flags;
};

TEST(InstalledAgents, HelpListsTheFlagsOfAThreadTurn) {
  const char* wanted = std::getenv("BRINDLEMOOR_INSTALLED_AGENTS");
  if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "BRINDLEMOOR_INSTALLED_AGENTS is not set";
  const char* search_path = std::getenv("PATH");
  const std::vector<AgentFlags> agents{
      {"claude",
       {"--help"},
       {"--output-format", "--verbose", "--include-partial-messages", "--permission-mode",
        "--dangerously-skip-permissions", "--model", "--effort", "--session-id", "--resume", "--mcp-config",
        "--strict-mcp-config", "--allowedTools"}},
      {"opencode", {"run", "--help"}, {"--format", "--thinking", "--session", "--model", "--variant"}},
      {"cursor-agent",
       {"--help"},
       {"--output-format", "--stream-partial-output", "--model", "--resume", "--sandbox", "--force", "--mode"}},
      {"droid",
       {"exec", "--help"},
       {"--output-format", "--model", "--reasoning-effort", "--session-id", "--auto", "--skip-permissions-unsafe"}},
      {"grok", {"--help"}, {"--output-format", "--model", "--reasoning-effort", "--resume", "--always-approve"}},
      {"agy",
       {"--help"},
       {"--print", "--output-format", "--dangerously-skip-permissions", "--sandbox", "--model", "--effort",
        "--conversation", "--new-project"}},
      {"omp", {"--help"}, {"--print", "--mode", "--model", "--thinking", "--resume"}},
      {"command-code",
       {"--help"},
       {"--print", "--output-format", "--skip-onboarding", "--yolo", "--model", "--effort", "--session"}},
      {"pi", {"--help"}, {"--print", "--mode", "--model", "--thinking", "--session"}},
      {"kilo", {"run", "--help"}, {"--format", "--auto", "--model", "--variant", "--session"}},
  };
  testing::TempDir folder;
  for (const auto& agent : agents) {
    SCOPED_TRACE(agent.program);
    auto program = platform::find_in_search_path(agent.program, search_path != nullptr ? search_path : "");
    if (!program) continue;
    platform::ProcessInvocation invocation{program->string(),        agent.help, folder.path(), {},
                                           std::chrono::seconds(60), 1 << 20,    std::nullopt};
    auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
    const auto& output = run ? *run : run.error().output;
    const std::string text = output.standard_output + output.standard_error;
    for (const auto& flag : agent.flags) EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
