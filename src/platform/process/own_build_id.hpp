#pragma once
// What tells one build of the program from another: the linker's build id of
// the running executable, which changes with any change to its code. Data
// kept in the program's own format across runs is taken back only by the
// build that wrote it.

#include <string_view>

namespace brindlemoor::platform {

// The executable's build id in lower-case hexadecimal; empty when it was
// linked without one.
std::string_view own_build_id();

}  // namespace brindlemoor::platform
