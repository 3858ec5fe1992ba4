#pragma once
// Team runs whose agents run for real: the workspace "w" on a Git
// repository, the fake agents first on PATH replaying the recording a test
// writes, and a terminal registry whose runs have all ended, their pumps
// finished, when the test is over.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/fake_agents.hpp"
#include "git/git_test_support.hpp"
#include "runs/output/run_output_pump.hpp"
#include "team_test_support.hpp"
#include "terminals/sessions/terminal_registry.hpp"

namespace brindlemoor::team_commands::test {

// A codex turn from start to end, without a word of its answer.
inline std::filesystem::path codex_turn_transcript() {
  return brindlemoor::testing::fake_agent_script().parent_path() / "codex" / "turn.jsonl";
}

// Steps of a codex turn that prints its transcript and writes `answer` to
// its final-output file.
inline nlohmann::json codex_answer_steps(const std::string& answer) {
  return nlohmann::json::array({nlohmann::json{{"stdoutFile", codex_turn_transcript().string()}},
                                nlohmann::json{{"writeAfter", {"--output-last-message", answer}}}});
}

class TeamAgentsTest : public TeamCommandsTest {
 protected:
  TeamAgentsTest() {
    brindlemoor::testing::install_fake_agents(bin, {"claude", "codex"});
    state->terminals = std::make_shared<terminals::TerminalRegistry>();
    execute("UPDATE workspaces SET path = ? WHERE id = 'w'", repo.string());
  }
  ~TeamAgentsTest() override {
    terminals::shutdown_all_terminals(*state->terminals);
    EXPECT_TRUE(runs::wait_for_agent_run_pumps(std::chrono::seconds(60)));
  }

  // The cases codex replays, first match first (see the fake's README).
  void record_codex(const nlohmann::json& cases) {
    std::ofstream(dir / "recording.json") << nlohmann::json{{"codex", {{"cases", cases}}}}.dump();
  }

  // The arguments of every agent start, in order.
  std::vector<nlohmann::json> agent_starts() {
    std::vector<nlohmann::json> found;
    for (auto& line : brindlemoor::testing::read_fake_agent_log(dir / "agents.jsonl")) {
      if (line.contains("argv")) found.push_back(std::move(line["argv"]));
    }
    return found;
  }

  brindlemoor::testing::GitSandbox sandbox;
  std::filesystem::path repo = sandbox.repository("repo");
  std::filesystem::path bin = dir / "bin";
  brindlemoor::testing::ScopedEnvironment path{"PATH", brindlemoor::testing::fake_agent_search_path(bin)};
  brindlemoor::testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "agents.jsonl").string()};
  brindlemoor::testing::ScopedEnvironment recording{"FAKE_AGENT_RECORDING", (dir / "recording.json").string()};
};

}  // namespace brindlemoor::team_commands::test
