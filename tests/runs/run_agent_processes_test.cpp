// What an agent run leaves of its agent's processes: nothing, however the
// agent ended and whatever it started.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_run_test_support.hpp"
#include "platform/process/running_processes.hpp"
#include "platform/process_test_support.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/store/run_status.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;

std::string output_of(const AgentRun& run) {
  std::string output;
  for (const auto& chunk : run.output) output += chunk.text;
  return output;
}

class RunAgentProcessesTest : public test::AgentRunsTest {
 protected:
  RunAgentProcessesTest() {
    workspace.id = "w";
    workspace.path = repo.string();
  }

  std::expected<void, AgentLaunchError> launch(const AgentTask& task, const AgentRun& run, std::string_view prompt) {
    return prepare_and_launch_agent_run(*state, task, run, workspace, prompt, {});
  }

  AgentRun wait_until_ended(const AgentRun& run) {
    EXPECT_TRUE(eventually([&] { return is_finished_run_status(reload(run).status); }))
        << agent_run_status_text(reload(run).status);
    return reload(run);
  }

  workspaces::WorkspaceSummary workspace;
};

// The agent's daemon outlives its parent: it comes back to the application,
// a child subreaper, which its run's job then reaches.
TEST_F(RunAgentProcessesTest, NothingTheAgentStartedOutlivesItsRun) {
  const testing::ScopedChildSubreaper subreaper;
  const struct {
    const char* prompt;
    bool stopped;
  } cases[] = {
      {"Leave a process behind", false},
      {"Leave a process behind and wait", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    const auto marker = testing::unique_marker("run-leftover");
    const testing::ScopedEnvironment mark("BM_TEST_MARK", marker);
    const AgentTask task = new_task();
    const AgentRun run = new_run(task, AgentKind::Claude);
    ASSERT_TRUE(launch(task, run, c.prompt));
    const fs::path pid_file = fs::path(reload(run).worktree_path) / ".leftover-pid";
    ASSERT_TRUE(eventually([&] { return !testing::read_whole_file(pid_file).empty(); }));
    const pid_t leftover = std::stoi(testing::read_whole_file(pid_file));
    if (c.stopped) {
      ASSERT_TRUE(terminals::stop_terminal_session(*state->terminals, run.id));
    }
    wait_until_ended(run);
    EXPECT_TRUE(eventually([&] {
      const auto process = platform::read_listed_process(leftover);
      return !process || !process->live;
    }));
    EXPECT_TRUE(testing::wait_for_marked_count(marker, 0));
    testing::kill_marked(marker);
  }
}

// Whatever order the agent's end and the launch's look at it come in.
TEST_F(RunAgentProcessesTest, AnAgentThatEndsAtOnceEndsItsRunWithWhatItPrinted) {
  fs::remove(bin / "claude");
  fs::create_symlink(testing::fake_agent_script().parent_path() / "exits_at_once.sh", bin / "claude");
  const auto held_before = testing::HeldProcessResources::now();

  std::vector<AgentRun> runs;
  for (int launch_number = 0; launch_number < 50; ++launch_number) {
    // A task each: a launch reads every run of its task back.
    const AgentTask task = new_task();
    runs.push_back(new_run(task, AgentKind::Claude));
    // In the workspace's own folder: what is looked at here is the agent, not its worktree.
    execute("UPDATE agent_runs SET worktree_path = ? WHERE id = ?", repo.string(), runs.back().id);
    ASSERT_TRUE(launch(task, reload(runs.back()), "List the files")) << "launch " << launch_number;
  }
  for (const auto& run : runs) {
    const AgentRun ended = wait_until_ended(run);
    EXPECT_EQ(ended.status, AgentRunStatus::Failed) << run.id;
    EXPECT_EQ(ended.exit_code, 1) << run.id;
    EXPECT_NE(output_of(ended).find("Error: no API key is set for this agent."), std::string::npos) << output_of(ended);
  }
  ASSERT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  EXPECT_TRUE(terminals::list_terminal_snapshots(*state->terminals).empty());
  const auto held_after = testing::HeldProcessResources::now();
  EXPECT_EQ(held_after.children, held_before.children);
  EXPECT_EQ(held_after.process_descriptors, held_before.process_descriptors);
}

}  // namespace
}  // namespace brindlemoor::runs
