#pragma once
// Agent runs launched for real in a test: a Git repository as the
// workspace folder, the fake agents on PATH replaying the recordings of
// fixtures/agents/runs, and a terminal registry whose runs are all ended,
// and their pumps finished, when the test is over.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "git/git_test_support.hpp"
#include "kilnmark/commands.hpp"
#include "run_test_support.hpp"
#include "runs/commands.hpp"
#include "runs/output/run_output_pump.hpp"
#include "terminals/sessions/terminal_registry.hpp"

namespace brindlemoor::runs::test {

class AgentRunsTest : public RunStoreTest {
 protected:
  AgentRunsTest() {
    testing::install_fake_agents(bin, {"claude", "codex", "cursor-agent", "grok", "opencode"});
    state->terminals = std::make_shared<terminals::TerminalRegistry>();
  }
  ~AgentRunsTest() override {
    terminals::shutdown_all_terminals(*state->terminals);
    EXPECT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  }

  // Whether `condition` holds within a generous minute.
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  // The agent starts logged so far, once there are `count` of them.
  std::vector<nlohmann::json> starts(std::size_t count = 1) {
    std::vector<nlohmann::json> found;
    eventually([&] {
      found.clear();
      for (auto& line : testing::read_fake_agent_log(dir / "agents.jsonl")) {
        if (line.contains("argv")) found.push_back(std::move(line));
      }
      return found.size() >= count;
    });
    return found;
  }

  // The payload of every event of the black box whose type is `type`, oldest first.
  std::vector<nlohmann::json> blackbox(std::string_view type) {
    auto locked = storage::lock_database(db());
    auto rows = locked->connection().prepare("SELECT payload_json FROM events WHERE type = ? ORDER BY sequence");
    EXPECT_TRUE(rows->bind_all(type));
    std::vector<nlohmann::json> payloads;
    const auto texts = rows->texts();
    for (const auto& text : *texts) payloads.push_back(nlohmann::json::parse(text));
    return payloads;
  }

  testing::GitSandbox sandbox;
  std::filesystem::path repo = sandbox.repository("repo");
  std::filesystem::path bin = dir / "bin";
  testing::ScopedEnvironment path{"PATH", testing::fake_agent_search_path(bin)};
  testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "agents.jsonl").string()};
  testing::ScopedEnvironment recording{
      "FAKE_AGENT_RECORDING", (testing::fake_agent_script().parent_path() / "runs" / "recording.json").string()};
};

// The agent commands' failures that most command tests expect.
inline const nlohmann::json invalid_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
inline const nlohmann::json record_not_found{{"code", "NOT_FOUND"},
                                             {"message", "The requested task or agent run no longer exists."}};
inline const nlohmann::json run_invalid_state{{"code", "INVALID_STATE"},
                                              {"message", "The agent run is not in a valid state for this operation."}};

// The agent commands called as the front end calls them, with the
// workspace "w" on the test's Git repository.
class AgentCommandsTest : public AgentRunsTest {
 protected:
  AgentCommandsTest() {
    fixture.manage(state);
    register_runs_commands(fixture.table());
    agent_commands::register_agent_commands(fixture.table());
    kilnmark::register_kilnmark_commands(fixture.table());
  }
  void SetUp() override {
    RunStoreTest::SetUp();
    execute("UPDATE workspaces SET path = ? WHERE id = 'w'", repo.string());
  }

  testing::CommandFixture fixture;
};

}  // namespace brindlemoor::runs::test
