#pragma once
// The three failures of every terminal operation; the message is fixed per
// code, except for the refusal of a start once the application is stopping.

#include "ipc/command_error.hpp"

namespace brindlemoor::terminals {

ipc::CommandError invalid_terminal_request();   // INVALID_TERMINAL_REQUEST
ipc::CommandError terminal_not_found();         // TERMINAL_NOT_FOUND
ipc::CommandError terminal_operation_failed();  // TERMINAL_OPERATION_FAILED
// TERMINAL_OPERATION_FAILED, saying that no terminal starts once the stop began.
ipc::CommandError terminals_stopping();

}  // namespace brindlemoor::terminals
