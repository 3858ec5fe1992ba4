#pragma once
// The two threads of every session. Both find their session by terminal id
// and start (instance), and change nothing once it has left the registry.

#include "platform/pty/pseudo_console.hpp"
#include "support/uuid.hpp"
#include "terminals/output_feed.hpp"
#include "terminals/terminal_registry.hpp"
#include "terminals/viewer_pace.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

// Thread names, within the 15 bytes Linux keeps.
inline constexpr std::string_view reader_thread_name = "bm-term-reader";
inline constexpr std::string_view exit_watcher_thread_name = "bm-term-waiter";

void name_current_thread(std::string_view name);

// The session registered under the id by the start `instance`; mutex held.
TerminalSession* find_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                       const support::Uuid& instance);

// Reads the output to its end into the session, following prompts as it
// goes, and hands every byte to the feed when there is one (waiting while
// its follower is behind); the feed is closed for sending at the end. With
// a pace, it also waits while the window showing the output is behind.
void pump_terminal_output(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                          const support::Uuid& instance, platform::ConsoleReader reader,
                          const std::shared_ptr<OutputFeed>& feed = nullptr,
                          const std::shared_ptr<ViewerPace>& pace = nullptr);

// Waits for the program to end, records its exit code, ends what is left of
// its job and closes the terminal so that the reader reaches the end.
void watch_terminal_exit(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                         const support::Uuid& instance, platform::ConsoleChild child);

}  // namespace brindlemoor::terminals
