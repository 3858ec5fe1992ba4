#pragma once
// The processes of this machine as /proc lists them.

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace brindlemoor::platform {

// The ids of the processes /proc lists now, ended ones not yet reaped
// included; empty when /proc cannot be read.
std::vector<pid_t> listed_process_ids();

// Whether a live process (not one that has ended and waits to be reaped) has
// `argument`, whole, among the arguments it was started with.
bool a_live_process_has_argument(std::string_view argument);

}  // namespace brindlemoor::platform
