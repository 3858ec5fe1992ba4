#pragma once
// The two Python scripts of the speech runtime, compiled in as text: the
// worker (written out as worker.py at every set-up and every worker start)
// and the readiness probe (handed to the interpreter with -c).

#include <string_view>

namespace brindlemoor::voice {

std::string_view speech_worker_script();
std::string_view runtime_probe_script();

}  // namespace brindlemoor::voice
