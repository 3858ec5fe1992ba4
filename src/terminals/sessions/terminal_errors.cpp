#include "terminals/sessions/terminal_errors.hpp"

namespace brindlemoor::terminals {

ipc::CommandError invalid_terminal_request() {
  return {"INVALID_TERMINAL_REQUEST", "The terminal request is invalid."};
}

ipc::CommandError terminal_not_found() { return {"TERMINAL_NOT_FOUND", "That terminal session no longer exists."}; }

ipc::CommandError terminal_operation_failed() {
  return {"TERMINAL_OPERATION_FAILED", "The terminal operation could not be completed."};
}

ipc::CommandError terminals_stopping() {
  return {"TERMINAL_OPERATION_FAILED", "The application is stopping; no terminal starts any more."};
}

}  // namespace brindlemoor::terminals
