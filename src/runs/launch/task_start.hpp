#pragma once
// Giving one prompt to several agents in a workspace: the request is checked
// before anything is stored, then the task, its skill and plug-in choice and
// one run per agent are stored and the runs are launched in turn. A failed
// launch cancels the task and stops the runs already started.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/store/task_requests.hpp"

namespace brindlemoor::runs {

// The command error of a failed launch.
ipc::CommandError agent_launch_error(AgentLaunchError error);

// Refuses, before anything is stored or started, a prompt that the agent
// would read as an option whatever form it were handed in.
std::expected<void, ipc::CommandError> check_agent_prompt(agents::AgentKind kind, std::string_view prompt);

struct StartedTask {
  std::string task_id;
  std::string snapshot;  // the desktop snapshot once every run is launched
};

// `plugin_flag` reaches every launch unchanged: it lets plug-in tool
// policies approve tools.
std::expected<StartedTask, ipc::CommandError> start_agent_task(const core::ApplicationState& state,
                                                               const CreateTaskRequest& request, bool plugin_flag);

}  // namespace brindlemoor::runs
