#pragma once
// Runs one outside program to its end in a job of its own and hands back
// what it wrote, within a byte cap per stream, a time limit and a cancel flag.
//
// The calling thread blocks until the run is over (commands call this on the
// blocking pool); one thread reads each output stream while the program runs,
// so the program never stalls on a full pipe.

#include "platform/process/cancel_flag.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

// Which bytes of a stream longer than the cap are kept: its start (where a
// tool's answer is), or its end (where a tool that fails prints why).
enum class KeptOutput { first, last };

struct ProcessInvocation {
  // A bare name, found on the search path (see find_program), or an absolute path.
  std::string program;
  // Passed one by one as the program's arguments; no shell sees them.
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;
  // Set for the child on top of this process's environment; a later pair of
  // the same name wins. Nothing is removed.
  std::vector<std::pair<std::string, std::string>> environment;
  // The run is ended once the child has run this long.
  std::chrono::nanoseconds time_limit{};
  // The most bytes kept of each output stream; reading goes on past it.
  std::uint64_t max_output_bytes = 0;
  // The child's standard input; none gives it the null device.
  std::optional<std::string> input;
  KeptOutput kept_output = KeptOutput::first;
};

enum class OutputStream { standard_output, standard_error };

// Sees the kept bytes of every chunk read (with the first bytes kept: empty
// once the cap is reached; with the last: the whole chunk), on the reader
// threads: it must be callable from two threads at once.
using OutputSink = std::function<void(OutputStream, std::string_view)>;

struct ProcessOutput {
  // The kept bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
  std::string standard_output;
  std::string standard_error;
  // Always present once the child was waited for; 1 when the job ended it.
  std::optional<std::int32_t> exit_code;
  bool timed_out = false;
  bool cancelled = false;
  // Some output was not captured: a stream passed the cap, or a read failed.
  bool truncated = false;
};

struct ProcessRunError {
  enum class Kind {
    failed,        // ran and was waited for, but exited non-zero, timed out or was cancelled
    start_failed,  // the program could not be found or started
    wait_failed,   // whether the child had ended could not be asked
  };
  Kind kind = Kind::failed;
  ProcessOutput output;      // for `failed`: the full output
  std::error_code os_error;  // for `start_failed` and `wait_failed`
};

// The output when the child exits with 0 and was neither timed out nor
// cancelled; otherwise the failure. Every path ends the child's whole tree
// before returning.
std::expected<ProcessOutput, ProcessRunError> run_captured_process(const ProcessInvocation& invocation,
                                                                   const CancelFlag& cancel,
                                                                   const OutputSink& sink = {});

}  // namespace brindlemoor::platform
