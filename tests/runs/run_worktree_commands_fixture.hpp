#pragma once
// A completed agent run on a real Git worktree, and the run commands called
// as the front end calls them. The base commit holds README.md,
// src/App.TSX, empty.txt and gone.txt.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "agent_worktrees/run_worktree.hpp"
#include "fixtures/command_fixture.hpp"
#include "git/git_test_support.hpp"
#include "kilnmark/commands.hpp"
#include "run_test_support.hpp"
#include "runs/commands.hpp"

namespace brindlemoor::runs::test {

class RunWorktreeCommandsTest : public RunStoreTest {
 protected:
  RunWorktreeCommandsTest() {
    fixture.manage(state);
    register_runs_commands(fixture.table());
    agent_commands::register_agent_commands(fixture.table());
    kilnmark::register_kilnmark_commands(fixture.table());
  }

  void SetUp() override {
    RunStoreTest::SetUp();
    sandbox.setup(repo,
                  "mkdir -p src && printf 'old\\n' > src/App.TSX && : > empty.txt && printf 'bye\\n' > gone.txt && "
                  "git add . && git commit -qm base");
    const auto worktrees = dir / "worktrees";
    auto created = create_run_worktree_at_head(repo, worktrees, {{}, "brindlemoor/review/codex", worktrees / "run"},
                                               platform::CancelFlag{});
    ASSERT_TRUE(created);
    run = new_run(new_task());
    execute(
        "UPDATE agent_runs SET status = 'completed', branch_name = ?, worktree_path = ?, base_commit = ? WHERE id = ?",
        created->branch, created->path.string(), created->base_commit, run.id);
    run = reload(run);
  }

  std::filesystem::path worktree() const { return run.worktree_path; }
  void write(const std::string& relative, const std::string& content) const {
    testing::write_file(worktree() / relative, content);
  }
  void in_worktree(const std::string& script) const { sandbox.setup(worktree(), script); }

  nlohmann::json call(std::string_view command, const nlohmann::json& request) {
    return fixture.call_request(command, request).value();
  }

  testing::GitSandbox sandbox;
  std::filesystem::path repo = sandbox.repository("repo");
  testing::CommandFixture fixture;
  AgentRun run;
};

inline const nlohmann::json agent_operation_failed{{"code", "OPERATION_FAILED"},
                                                   {"message", "The agent operation could not be completed."}};

}  // namespace brindlemoor::runs::test
