#pragma once
// What a task is to the phone: a plain agent task, the orchestrator of a
// team run, or one work item of a team run, with a short title instead of
// the whole prompt.

#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "records/run_records.hpp"
#include "teams/team_run_records.hpp"

namespace brindlemoor::companion {

struct CompanionTaskActivity {
  std::string detail;  // a work item's instructions, a goal line or the prompt
  std::string title;
  std::optional<std::string> team_name;
  std::string activity_kind;  // "agent-task", "swarm-orchestrator" or "swarm-work-item"
};

// Linked to one of the snapshot's team runs by the task's team run id or by
// one of its runs; failing that, read from the generated prompt's own lines.
CompanionTaskActivity classify_companion_task(const std::vector<teams::TeamRunSummary>& team_runs,
                                              const runs::AgentTask& task);

// The first request of a prompt, without a polite lead-in, capitalised and
// at most 110 characters.
std::string agent_task_title(std::string_view text);

// The name a generated team prompt quotes after `Brindlemoor team "`.
std::optional<std::string> team_name_from_prompt(std::string_view prompt);

}  // namespace brindlemoor::companion
