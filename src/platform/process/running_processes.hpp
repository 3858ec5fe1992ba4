#pragma once
// The processes of this machine as /proc lists them.

#include <string_view>

namespace brindlemoor::platform {

// Whether a live process (not one that has ended and waits to be reaped) has
// `argument`, whole, among the arguments it was started with.
bool a_live_process_has_argument(std::string_view argument);

}  // namespace brindlemoor::platform
