#pragma once
// How a desktop facility fails. Callers above the platform turn this into
// their own fixed sentences; the detail is for logs and tests only.

#include <string>

namespace brindlemoor::platform {

enum class DesktopFailure {
  unavailable,  // the program, bus or service that provides the facility is missing
  failed,       // it is there, but the operation did not succeed
};

struct DesktopError {
  DesktopFailure kind = DesktopFailure::failed;
  std::string detail;
};

}  // namespace brindlemoor::platform
