#pragma once
// The two threads of every session. Both find their session by terminal id
// and start (instance), and change nothing once it has left the registry.

#include "platform/pty/pseudo_console.hpp"
#include "support/uuid.hpp"
#include "terminals/output_fan_out.hpp"
#include "terminals/terminal_registry.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

// Thread names, within the 15 bytes Linux keeps.
inline constexpr std::string_view reader_thread_name = "bm-term-reader";
inline constexpr std::string_view exit_watcher_thread_name = "bm-term-waiter";

// The session registered under the id by the start `instance`; mutex held.
TerminalSession* find_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                       const support::Uuid& instance);

// Reads the output to its end into the session, following prompts as it
// goes, and hands every read to the fan-out's subscribers, each of which may
// hold the next read back while it is behind; they are told of the end.
void pump_terminal_output(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                          const support::Uuid& instance, platform::ConsoleReader reader, const OutputFanOut& fan_out);

// Waits for the program to end, records its exit code, ends what is left of
// its job and closes the terminal so that the reader reaches the end.
void watch_terminal_exit(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                         const support::Uuid& instance, platform::ConsoleChild child);

}  // namespace brindlemoor::terminals
