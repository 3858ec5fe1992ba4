#pragma once
// The error set of the agent commands: tasks, runs, the agent catalogue, team
// runs and the team board all fail with these records, and so does the
// GitHub step that opens a team run's pull request.

#include "ipc/command_error.hpp"

namespace brindlemoor::ipc::agent_errors {

inline CommandError agent_request_invalid() { return {"INVALID_ARGUMENT", "The agent request is invalid."}; }
inline CommandError agent_record_not_found() {
  return {"NOT_FOUND", "The requested task or agent run no longer exists."};
}
inline CommandError agent_storage_busy() { return {"STORAGE_BUSY", "Persistent state is busy. Try again."}; }
inline CommandError agent_storage_failed() {
  return {"STORAGE_FAILED", "Persistent agent state could not be updated."};
}
inline CommandError agent_unavailable() {
  return {"AGENT_UNAVAILABLE", "A requested coding agent is not installed or compatible."};
}
inline CommandError agent_invalid_state() {
  return {"INVALID_STATE", "The agent run is not in a valid state for this operation."};
}
inline CommandError agent_operation_failed() {
  return {"OPERATION_FAILED", "The agent operation could not be completed."};
}

}  // namespace brindlemoor::ipc::agent_errors
