#pragma once
// Starting an agent's runtime for one turn or one model probe: in the
// agent's files folder, with its own runtime home, inside a job that owns
// the runtime and everything it starts, and ending it together with all of it.

#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/runtime/runtime_channel.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/owned_thread.hpp"

#include <filesystem>
#include <string_view>

namespace brindlemoor::personal_agents {

// The running runtime, owned by the thread that launched it. Writes to
// `input` come from that thread alone. The members go in reverse: the job
// first, which ends every process that writes to the pipes, then the
// threads reading them, which are joined.
struct RuntimeProcess {
  RuntimeMessageChannel messages;
  support::OwnedThread diagnostics_drain;
  platform::UniqueFd input;
  platform::JobObject job;
};

// The runtime's files folder: its working folder.
std::filesystem::path agent_files_folder(const std::filesystem::path& agent_folder);

// `runtime/<runtime>` of the agent folder: the runtime's private home.
std::filesystem::path agent_runtime_home(const std::filesystem::path& agent_folder, std::string_view runtime);

// Creates the runtime home of the agent at `agent_folder` for its owner
// alone (it will hold the provider's sign-in material).
AgentResult<void> create_runtime_home(const std::filesystem::path& agent_folder, std::string_view runtime);

// Copies the provider settings files of `source` (the user's own runtime
// home) into the runtime home `destination` (for Goose its `config`
// folder) where they are still missing; an existing copy is never replaced.
AgentResult<void> seed_runtime_settings(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        std::string_view runtime);

// Seeds the runtime home `destination` from the user's own installation of
// the runtime, when the environment names one.
AgentResult<void> prepare_runtime_settings(const std::filesystem::path& destination, std::string_view runtime);

// Starts the runtime in protocol mode for the agent at `agent_folder`. An
// empty effort leaves the runtime's default; `chat_session` is set for an
// agent's turns and clear for model probes.
AgentResult<RuntimeProcess> launch_runtime(std::string_view runtime, const std::filesystem::path& agent_folder,
                                           std::string_view reasoning_effort, bool chat_session);

// Ends the runtime and every process it started, and closes its streams.
void end_runtime(RuntimeProcess&& process);

}  // namespace brindlemoor::personal_agents
