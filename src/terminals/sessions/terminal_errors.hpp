#pragma once
// The three failures of every terminal operation; the message is fixed per code.

#include "ipc/command_error.hpp"

namespace brindlemoor::terminals {

ipc::CommandError invalid_terminal_request();   // INVALID_TERMINAL_REQUEST
ipc::CommandError terminal_not_found();         // TERMINAL_NOT_FOUND
ipc::CommandError terminal_operation_failed();  // TERMINAL_OPERATION_FAILED

}  // namespace brindlemoor::terminals
