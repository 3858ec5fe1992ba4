#pragma once
// The Cline conversation of a terminal, from the history the cline program
// prints. The program is found only in the absolute folders of this
// process's PATH and started directly with its arguments (never through a
// shell, never from the workspace folder, whose files may come from anyone).

#include "platform/process/cancel_flag.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

// The program takes seconds to list its history, and longer on a busy
// machine: the listing is read beside the terminal, never while a start or
// stop waits for it.
inline constexpr std::chrono::seconds cline_history_time_limit{60};

// What "cline history --json --limit 100" printed in the folder; none when
// the program is missing, fails, runs past the limit, is cancelled or prints
// more than 4 MiB.
std::optional<std::string> read_cline_history(const std::filesystem::path& folder,
                                              const platform::CancelFlag& cancel = platform::CancelFlag{});

// The "sessionId" of the first listed object whose "pid" is one of
// `process_ids` (the processes of the terminal's job: the history names the
// process that runs the conversation, which may be a child of the one the
// terminal started); none when nothing matches or the text is no JSON array.
std::optional<std::string> cline_session_of_processes(const std::string& history,
                                                      std::span<const std::uint32_t> process_ids);

// What tells a terminal's conversations in the history.
struct ClineTerminal {
  std::span<const std::uint32_t> process_ids;  // of the terminal's job
  std::string_view folder;                     // the terminal's working folder
  std::chrono::system_clock::time_point started_at;
};

// The listed sessions that may be the terminal's, the likeliest first: those
// run by one of its processes, then those begun in its folder ("cwd") since
// it started ("startedAt"). Cline runs a conversation in a hub process that
// the first running Cline program started, which may be another terminal's
// or nobody's: then only the folder and the time tell. A session of another
// folder is never the terminal's, whichever process runs it.
std::vector<std::string> cline_sessions_of_terminal(const std::string& history, const ClineTerminal& terminal);

// Both of the above; none without process ids, without running anything.
std::optional<std::string> find_cline_session_id(std::span<const std::uint32_t> process_ids,
                                                 const std::filesystem::path& folder);

}  // namespace brindlemoor::terminals
