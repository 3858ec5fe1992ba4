// The fake agent program that the agent, run and thread tests drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"

namespace brindlemoor::testing {
namespace {

using namespace std::chrono_literals;

class FakeAgentTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    install_fake_agents(dir / "bin", {"claude", "cursor-agent"});
    std::ofstream(dir / "recording.json") << R"({
      "claude": {"cases": [
        {"when": ["--version"], "steps": [{"stdout": "2.1.0 (Claude Code)\n"}]},
        {"steps": [{"stdout": "ready\n"}, {"readLine": true}, {"stderr": "done\n"}, {"exit": 3}, {"stdout": "never"}]}
      ]},
      "*": [{"stdoutFile": "recorded.txt"}]
    })";
    std::ofstream(dir / "recorded.txt") << "line one\nline two\n";
  }

  std::expected<platform::ProcessOutput, platform::ProcessRunError> run(std::string program,
                                                                         std::vector<std::string> args,
                                                                         std::optional<std::string> input = {}) {
    platform::ProcessInvocation invocation;
    invocation.program = (dir / "bin" / program).string();
    invocation.arguments = std::move(args);
    invocation.working_folder = dir.path();
    invocation.environment = {{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()},
                              {"FAKE_AGENT_RECORDING", (dir / "recording.json").string()},
                              {"MARK", "value"}};
    invocation.time_limit = 60s;
    invocation.max_output_bytes = 1 << 20;
    invocation.input = std::move(input);
    return platform::run_captured_process(invocation, platform::CancelFlag{});
  }
};

TEST_F(FakeAgentTest, LogsEachStartAndReplaysTheMatchingCase) {
  const auto version = run("claude", {"--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->standard_output, "2.1.0 (Claude Code)\n");

  const auto session = run("claude", {"-p", "hi"}, "answer\n");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().output.exit_code, 3);
  EXPECT_EQ(session.error().output.standard_output, "ready\n");
  EXPECT_EQ(session.error().output.standard_error, "done\n");

  const auto other = run("cursor-agent", {});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->standard_output, "line one\nline two\n");

  const auto log = read_fake_agent_log(dir / "log.jsonl");
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log[0]["program"], "claude");
  EXPECT_EQ(log[0]["argv"], nlohmann::json::array({"--version"}));
  EXPECT_EQ(log[0]["cwd"], dir.path().string());
  EXPECT_EQ(log[0]["env"]["MARK"], "value");
  EXPECT_EQ(log[0]["terminal"], nullptr);
  EXPECT_EQ(log[1]["argv"], nlohmann::json::array({"-p", "hi"}));
  EXPECT_EQ(log[2], (nlohmann::json{{"program", "claude"}, {"input", "answer"}}));
  EXPECT_EQ(log[3]["program"], "cursor-agent");
}

TEST_F(FakeAgentTest, ChoosesItsTurnByThePromptTextAndEditsItsWorkingFolder) {
  install_fake_agents(dir / "bin", {"codex"});
  std::ofstream(dir / "recording.json") << R"({
    "codex": {"cases": [
      {"when": ["exec"], "whenText": ["was rejected"], "steps": [{"writeAfter": ["--out", "repaired"]}]},
      {"whenText": ["Plan"], "steps": [
        {"writeAfter": ["--out", "first"]}, {"writeFile": ["new/added.txt", "added\n"]},
        {"writeFile": ["old.txt", "changed\n"]}, {"deleteFile": "gone.txt"}, {"deleteFile": "never.txt"}
      ]}
    ]}
  })";
  std::ofstream(dir / "old.txt") << "old\n";
  std::ofstream(dir / "gone.txt") << "gone\n";
  const auto read = [&](const char* name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  ASSERT_TRUE(run("codex", {"exec", "--out", (dir / "answer.txt").string(), "Plan the work."}));
  EXPECT_EQ(read("answer.txt"), "first");
  EXPECT_EQ(read("new/added.txt"), "added\n");
  EXPECT_EQ(read("old.txt"), "changed\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.txt"));

  ASSERT_TRUE(run("codex", {"exec", "--out", (dir / "answer.txt").string(), "The Plan was rejected."}));
  EXPECT_EQ(read("answer.txt"), "repaired");
  EXPECT_FALSE(run("codex", {"exec", "--elsewhere", "x", "Plan it."})) << "no argument after the flag";
}

}  // namespace
}  // namespace brindlemoor::testing
