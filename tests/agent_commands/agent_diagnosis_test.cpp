#include "agent_commands/agent_diagnosis.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

// Answers each probe by its first argument and records the calls.
struct ScriptedProbe {
  std::map<std::string, std::optional<std::string>> answers;
  std::vector<std::vector<std::string>> calls;

  CliProbe probe() {
    return [this](const std::filesystem::path&, std::span<const std::string_view> args) {
      calls.emplace_back(args.begin(), args.end());
      const auto found = answers.find(std::string(args.front()));
      return found == answers.end() ? std::nullopt : found->second;
    };
  }
};

DetectedAgent detected(AgentKind kind, std::string name, std::optional<std::string> path = "/bin/agent") {
  DetectedAgent agent;
  agent.kind = kind;
  agent.name = std::move(name);
  agent.executable_path = std::move(path);
  agent.missing = !agent.executable_path;
  return agent;
}

TEST(DiagnoseDetectedAgent, AMissingAgentRunsNothing) {
  ScriptedProbe script;
  const auto diagnosis = diagnose_detected_agent(detected(AgentKind::Codex, "Codex", std::nullopt),
                                                 "2026-01-31T08:15:02.123Z", script.probe());
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(nlohmann::ordered_json(write_agent_diagnosis(diagnosis)).dump(),
            R"({"agent":"codex","checkedAt":"2026-01-31T08:15:02.123Z","compatibility":"missing",)"
            R"("detail":"Codex is not installed or could not be resolved on PATH.","hibernatedBytes":0,)"
            R"("hibernatedRuns":0,"remediation":"Install Codex, then refresh diagnostics.","version":null})");
}

TEST(DiagnoseDetectedAgent, JudgesTheHelpTextByTheAdapterSupportLevel) {
  const std::string claude_help = "-p, --print\n--permission-mode <mode>\n--output-format <format>\n";
  const std::string omp_help = "--mode <m>\n-p, --print\n--resume";
  const struct {
    AgentKind kind;
    const char* name;
    std::string help;
    AgentCompatibility compatibility;
    const char* detail;
    std::optional<std::string> remediation;
  } cases[] = {
      {AgentKind::Claude, "Claude Code", claude_help, AgentCompatibility::ready,
       "Claude Code exposes the non-interactive interface required by Brindlemoor.", std::nullopt},
      {AgentKind::Claude, "Claude Code", "-p, --print\n--model <m>", AgentCompatibility::incompatible,
       "Claude Code is missing Brindlemoor interface entries: --output-format, --permission-mode.",
       "Update Claude Code, then run diagnostics again. Custom terminal profiles remain available meanwhile."},
      {AgentKind::Omp, "Oh My Pi", omp_help, AgentCompatibility::unknown,
       "Oh My Pi exposes the required interface, but this adapter is conditionally supported; diagnostics cannot "
       "establish the profile/protocol bundle required by Brindlemoor.",
       "Install and verify the documented Brindlemoor profile/protocol for Oh My Pi; keep this adapter out of "
       "automated runs until it is confirmed."},
      {AgentKind::Kilo, "Kilo Code", "--format json", AgentCompatibility::unknown,
       "Kilo Code is conditionally supported; required Brindlemoor interface entries are missing: --session.",
       "Install and verify the documented Brindlemoor profile/protocol for Kilo Code; keep this adapter out of "
       "automated runs until it is confirmed."},
      {AgentKind::Claude, "Claude Code", " \x1b[0m\n", AgentCompatibility::unknown,
       "Claude Code was detected, but its non-interactive interface could not be inspected.",
       "Run Claude Code --help in a terminal and update the CLI if it fails."},
  };
  for (const auto& c : cases) {
    ScriptedProbe script;
    script.answers = {{"--version", "2.0.14 (Claude Code)\n"}, {"--help", c.help}, {"run", c.help}};
    const auto diagnosis = diagnose_detected_agent(detected(c.kind, c.name), "t", script.probe());
    EXPECT_EQ(diagnosis.compatibility, c.compatibility) << c.help;
    EXPECT_EQ(diagnosis.detail, c.detail) << c.help;
    EXPECT_EQ(diagnosis.remediation, c.remediation) << c.help;
    EXPECT_EQ(diagnosis.version, "2.0.14") << c.help;
  }
}

TEST(DiagnoseDetectedAgent, RunsTheHelpProbeEvenWhenTheVersionProbeGaveNothing) {
  ScriptedProbe script;
  script.answers = {{"exec", "codex exec [OPTIONS]\n  --json"}};
  const auto diagnosis = diagnose_detected_agent(detected(AgentKind::Codex, "Codex"), "t", script.probe());
  EXPECT_EQ(script.calls, (std::vector<std::vector<std::string>>{{"--version"}, {"exec", "--help"}}));
  EXPECT_EQ(diagnosis.compatibility, AgentCompatibility::ready);
  EXPECT_EQ(diagnosis.version, std::nullopt);
}

TEST(DiagnoseDetectedAgent, AProbeThatCannotRunLeavesTheInterfaceUninspected) {
  ScriptedProbe script;
  const auto diagnosis = diagnose_detected_agent(detected(AgentKind::Droid, "Droid"), "t", script.probe());
  EXPECT_EQ(diagnosis.compatibility, AgentCompatibility::unknown);
  EXPECT_EQ(diagnosis.detail, "Droid was detected, but its non-interactive interface could not be inspected.");
  EXPECT_EQ(diagnosis.version, std::nullopt);
}

// Each probe waits until every probe of every installed agent has started:
// probes run one after the other would never get there.
TEST(DiagnoseDetectedAgents, RunsEveryProbeSideBySideAndAnswersInTheAgentsOrder) {
  const std::vector<DetectedAgent> agents{detected(AgentKind::Claude, "Claude Code", "/bin/claude"),
                                          detected(AgentKind::Codex, "Codex", std::nullopt),
                                          detected(AgentKind::Copilot, "GitHub Copilot CLI", "/bin/copilot")};
  std::mutex mutex;
  std::condition_variable started_changed;
  int started = 0;
  const CliProbe probe = [&](const std::filesystem::path& program,
                             std::span<const std::string_view> args) -> std::optional<std::string> {
    std::unique_lock lock(mutex);
    ++started;
    started_changed.notify_all();
    // The bound only keeps a broken build from hanging the suite; it never passes when the probes run side by side.
    if (!started_changed.wait_for(lock, std::chrono::minutes(2), [&] { return started == 4; })) return std::nullopt;
    if (args.front() != "--version") return "--help text";
    return program.filename() == "claude" ? "2.1.3 (Claude Code)\n"
                                          : "GitHub Copilot CLI 1.0.102.\nRun 'copilot update' to check for updates.\n";
  };
  const auto diagnoses = diagnose_detected_agents(agents, "t", probe);
  ASSERT_EQ(diagnoses.size(), 3U);
  EXPECT_EQ(started, 4);
  EXPECT_EQ(diagnoses[0].agent, AgentKind::Claude);
  EXPECT_EQ(diagnoses[0].version, "2.1.3");
  EXPECT_EQ(diagnoses[1].compatibility, AgentCompatibility::missing);
  EXPECT_EQ(diagnoses[2].agent, AgentKind::Copilot);
  EXPECT_EQ(diagnoses[2].version, "1.0.102");
}

}  // namespace
}  // namespace brindlemoor::agents
