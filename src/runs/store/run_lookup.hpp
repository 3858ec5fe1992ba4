#pragma once
// The one way a command on an agent run finds its run: the id is checked,
// then the run, its task and the task's visible workspace are read, each
// under its own hold of the database lock; and the one way a task command
// finds its task. Nothing is written.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"
#include "runs/store/stored_runs.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::runs {

struct ResolvedAgentRun {
  AgentRun run;
  // Its runs are their records alone, without output or events; its copy of
  // `run` is read separately and may be newer.
  AgentTask task;
  workspaces::WorkspaceSummary workspace;
};

// `run_id` must be a UUID in one of its four text forms (INVALID_ARGUMENT),
// and is then matched byte for byte with the stored id, so an existing id
// written in another form is NOT_FOUND. A missing run, task or hidden
// workspace is NOT_FOUND; storage failures map as for every agent command.
// The run carries the output and events `details` asks for, by default none.
// The caller holds no database lock.
std::expected<ResolvedAgentRun, ipc::CommandError> resolve_agent_run(const core::ApplicationState& state,
                                                                     std::string_view run_id,
                                                                     RunDetailsRead details = run_record_alone);

// The task a task command names, with its runs' records alone, the same way: a UUID in one
// of its text forms (INVALID_ARGUMENT) matched byte for byte (NOT_FOUND),
// storage failures mapped as for every agent command.
std::expected<AgentTask, ipc::CommandError> resolve_agent_task(const core::ApplicationState& state,
                                                               std::string_view task_id);

// The ids of the runs, in their order: the terminals a task's runs have.
std::vector<std::string> agent_run_ids(std::span<const AgentRun> runs);

}  // namespace brindlemoor::runs
