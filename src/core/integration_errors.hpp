#pragma once
// The two sentences with which every integration command (GitHub, the
// companion) fails; what `gh` or Git printed never reaches the answer.

#include "ipc/command_error.hpp"

namespace brindlemoor::core {

inline ipc::CommandError integration_request_invalid() {
  return {"INVALID_ARGUMENT", "The integration request is invalid."};
}
inline ipc::CommandError integration_operation_failed() {
  return {"OPERATION_FAILED", "The integration operation could not be completed."};
}

}  // namespace brindlemoor::core
