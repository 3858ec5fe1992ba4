#pragma once
// The name a thread shows in the system's process lists and in a debugger.

#include <string_view>

namespace brindlemoor::support {

// Names the calling thread, cut to the 15 bytes the kernel keeps.
void name_current_thread(std::string_view name);

}  // namespace brindlemoor::support
