#pragma once
// The one report of an agent-run launch that failed part-way: the run ends
// "failed" with a line in its output that says where and why, an event in
// the black box, and what the launch created is taken away again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/worktrees/journalled_creation.hpp"
#include "records/run_records.hpp"
#include "runs/launch/agent_run_command.hpp"

namespace brindlemoor::core {
struct ApplicationState;
}

namespace brindlemoor::runs {

// Where a launch failed, as the run's output and the black box name it.
namespace start_failure {
inline constexpr AgentRunStartFailureKind invalid_command{"command-resolution", "invalid-command"};
inline constexpr AgentRunStartFailureKind missing_executable{"command-resolution", "missing-executable"};
inline constexpr AgentRunStartFailureKind design_context{"design-context", "write-failed"};
inline constexpr AgentRunStartFailureKind monitor_start{"monitor-start", "thread-start-failed"};
inline constexpr AgentRunStartFailureKind opencode_isolation{"opencode-isolation", "profile-isolation-failed"};
inline constexpr AgentRunStartFailureKind transition_rejected{"storage-start", "transition-rejected"};
inline constexpr AgentRunStartFailureKind storage_write{"storage-start", "write-failed"};
inline constexpr AgentRunStartFailureKind missing_pid{"terminal-start", "missing-pid"};
inline constexpr AgentRunStartFailureKind application_stop{"terminal-start", "application-stopping"};
}  // namespace start_failure

// What the failed launch leaves to be undone.
struct RunStartCleanup {
  // The journal of the run's worktree and branch, when this launch created
  // them: its undo takes back what its notes show was made.
  std::optional<git::JournalledCreation> worktree;
  // The design-context image, when this launch wrote it.
  std::optional<std::filesystem::path> design_context_image;
  // A first start, not a resume: the run's OpenCode folders are this launch's too.
  bool fresh_start = false;
};

// "Brindlemoor could not start the agent (stage: <stage>; code: <code>)."
std::string agent_run_start_failure_text(const AgentRunStartFailureKind& failure);

// Removes the run's terminal, deletes what the launch wrote, marks the run
// "failed" (a run that already ended keeps its status), appends the failure
// line on the "system" stream, has the journal take back the worktree and
// branch this launch created and marks the run cleaned once nothing of them
// stays, rolls the task up and records "agent.run.failed". Every step is
// best effort; nothing is reported back.
void fail_agent_run_start(const core::ApplicationState& state, std::string_view task_id, const AgentRun& run,
                          const AgentRunStartFailureKind& failure, RunStartCleanup cleanup);

}  // namespace brindlemoor::runs
