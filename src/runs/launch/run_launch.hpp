#pragma once
// Turns one stored agent run into a running agent program: the run's own
// worktree and branch (for a fresh run), the files the agent is given, the
// provider session, the command, the hidden terminal, "running", and the
// supervision thread that follows the run to its end. A launch that fails
// after its files started to be written is reported once, in the run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent_worktrees/run_worktree_path.hpp"
#include "git/worktrees/worktrees.hpp"
#include "records/agent_kind.hpp"
#include "records/run_records.hpp"
#include "runs/store/stored_runs.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::core {
struct ApplicationState;
}

namespace brindlemoor::runs {

// What the caller decides about one launch.
struct AgentLaunchOptions {
  // JPEG bytes placed in the worktree for the agent to look at.
  std::optional<std::string> design_context_image;
  // The structured output a codex run must give (team runs).
  std::optional<nlohmann::json> output_schema;
  // Continue the run's earlier provider session.
  bool resume = false;
  // The run may not change files.
  bool read_only = false;
  // The agent runs without permission prompts.
  bool full_access = false;
  // Lets plug-in tool policies approve tools.
  bool plugin_flag = false;
};

// What a launch reads of the run it launches again: its newest events, for
// the prompt that lets the agent go on without its session, and the last
// output chunks, which tell whether the agent could not resume its session.
inline constexpr std::size_t resume_check_chunks = 24;
inline constexpr RunDetailsRead run_details_for_launch{.events = run_events_load_limit,
                                                       .output = resume_check_chunks};

// Launches `run` of `task` in `workspace` with `prompt`, and returns once the
// agent program has started or the launch has failed. A fresh run (no
// worktree yet) gets its worktree and branch first; a re-launch works in the
// stored one.
std::expected<void, AgentLaunchError> prepare_and_launch_agent_run(const core::ApplicationState& state,
                                                                   const AgentTask& task, const AgentRun& run,
                                                                   const workspaces::WorkspaceSummary& workspace,
                                                                   std::string_view prompt,
                                                                   const AgentLaunchOptions& options);

}  // namespace brindlemoor::runs
