#pragma once
// The snapshot's recent tasks with their answer text written once. With every
// run's output and events they are most of a snapshot's bytes: a list kept
// while nothing was committed is answered again without reading or writing
// any of it.

#include "records/run_records.hpp"
#include "workspaces/shared_written_list.hpp"
#include "workspaces/task_json.hpp"

namespace brindlemoor::workspaces {

using SharedTaskList = SharedWrittenList<runs::AgentTask, write_agent_task_text>;

}  // namespace brindlemoor::workspaces
