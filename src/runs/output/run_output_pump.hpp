#pragma once
// The pump that follows one launched agent run: from the moment its program
// runs in the terminal session named after the run until that session ends,
// it stores the raw output, turns it into the run's events, keeps the run's
// needs-input flag in step with what the agent shows, records finished tool
// calls in the black box, and at the end finishes the run and rolls up its
// task.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "storage/engine/database.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {

// What a launch hands to its run's pump. The pump owns it and lets go of
// every handle when it ends.
struct AgentRunPumpContext {
  // The agent run, and the id of its terminal session.
  std::string run_id;
  std::string task_id;
  // A file placed for this run only, deleted when the pump ends.
  std::optional<std::filesystem::path> temporary_file;
  // Copies share every handle; the pump uses the database and the terminals.
  core::ApplicationState services;
  // The start of the terminal the pump follows and removes at its end; none:
  // the one running when the pump starts. A reply or retry may start the
  // run's terminal again under the same id the moment the run has ended.
  std::optional<support::Uuid> terminal_instance;
};

// The name of a pump's thread (a Linux thread name holds 15 bytes).
inline constexpr std::string_view agent_run_pump_thread_name = "bm-agent-run";

// The body of a pump thread; returns once the run's terminal session has
// ended and the run is finished. Never fails: every store it makes is best
// effort. Counted among the process's running pumps while it runs.
void pump_agent_run_output(AgentRunPumpContext context);

// Runs pump_agent_run_output on a thread of its own named "bm-agent-run",
// one of the context's run output pumps, which ends by itself and is joined
// at the next start or by stop_agent_run_pumps. Throws std::system_error when
// no thread can be made.
void start_agent_run_output_pump(AgentRunPumpContext context);

// Whether every pump of the process ended within `limit`.
bool wait_for_agent_run_pumps(std::chrono::milliseconds limit);

// For shutdown, once the terminals have stopped (which ends every pump's
// wait): asks each started pump to stop after its current wait, lets it
// finish its run and joins its thread.
void stop_agent_run_pumps(const core::ApplicationState& state);

// "needs_input" set or cleared; setting it also marks the run unread. Gives
// whether a row changed.
storage::StorageResult<bool> set_agent_run_needs_input(storage::DatabaseHandle& database, std::string_view run_id,
                                                       bool needs_input);

// Deletes the file; a missing file or any other failure is ignored.
void remove_file_ignoring_errors(const std::filesystem::path& path);

}  // namespace brindlemoor::runs
