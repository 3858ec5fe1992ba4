#pragma once
// The Cline conversation of a terminal, from the history the cline program
// prints. The program is found only in the absolute folders of this
// process's PATH and started directly with its arguments (never through a
// shell, never from the workspace folder, whose files may come from anyone).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace brindlemoor::terminals {

// Runs "cline history --json --limit 100" in the folder for at most 2
// seconds and takes the "sessionId" of the first listed object whose "pid"
// is one of `process_ids`; none when nothing matches, the program is
// missing, fails, prints more than 4 MiB or prints something else.
std::optional<std::string> find_cline_session_id(std::span<const std::uint32_t> process_ids,
                                                 const std::filesystem::path& folder);

}  // namespace brindlemoor::terminals
