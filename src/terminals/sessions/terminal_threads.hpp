#pragma once
// The two threads of every session, each holding its session directly: the
// session owns them and ends them in its teardown.

#include "platform/pty/pseudo_console.hpp"
#include "terminals/output/output_fan_out.hpp"
#include "terminals/sessions/terminal_session.hpp"

#include <string_view>

namespace brindlemoor::terminals {

// Thread names, within the 15 bytes Linux keeps.
inline constexpr std::string_view reader_thread_name = "bm-term-reader";
inline constexpr std::string_view exit_watcher_thread_name = "bm-term-waiter";

// Reads the output to its end into the session, following prompts as it
// goes, and hands every read to the fan-out's subscribers, each of which may
// hold the next read back while it is behind; they are told of the end.
void pump_terminal_output(TerminalSession& session, platform::ConsoleReader reader, const OutputFanOut& fan_out);

// Waits for the program to end, records its exit code, ends what is left of
// its job and closes the terminal so that the reader reaches the end.
void watch_terminal_exit(TerminalSession& session, platform::ConsoleChild child);

}  // namespace brindlemoor::terminals
