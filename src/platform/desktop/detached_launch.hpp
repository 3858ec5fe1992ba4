#pragma once
// Starts a program that must outlive the call that started it: an opener
// that may stay with the browser it launched, a clipboard tool that keeps
// serving the selection after its first process returns. Such programs run
// in a session of their own, outside every job of this process, from the
// root folder, and are never killed by it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

struct DetachedProgram {
  std::filesystem::path program;  // absolute; no search happens here
  std::vector<std::string> argv;  // the whole argument vector, argv[0] included; no shell sees it
  // Set on top of this process's environment; a later pair of the same name wins.
  std::vector<std::pair<std::string, std::string>> environment;
  // Read from the start as the program's standard input; -1 gives it the null
  // device. The caller keeps ownership. Output goes to the null device.
  int standard_input = -1;
};

// Waits at most `grace` (whole seconds) for the program: its exit code when
// it ended by then (128 plus the signal number when a signal ended it), none
// when it still runs, in which case it is left to run on its own. Never
// leaves a process of ours unreaped.
std::expected<std::optional<int>, std::error_code> launch_detached(const DetachedProgram& program,
                                                                   std::chrono::seconds grace);

}  // namespace brindlemoor::platform
