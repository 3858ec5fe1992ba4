#pragma once
// The clean-up task: a second copy of the executable that the desktop
// application starts beside itself. It does nothing until that process has
// ended, however it ended, and then tidies what the finished run left: the
// Claude background workers its terminals owned, its terminal records and its
// browser profile folders. It never opens a window or the database, and
// deletes only what is marked as the run's own.

#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "support/threads/owned_thread.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::string_view profile_cleanup_option = "--brindlemoor-phase9-profile-cleanup";

// With BRINDLEMOOR_PHASE9_CLEANUP_TRACE exactly "1": "phase9-cleanup-trace.txt"
// in the data folder holds `status` alone afterwards. Failures are ignored.
void write_profile_cleanup_trace(const std::filesystem::path& data_folder, std::string_view status);

// The task itself: the trace "started"; "parent-rejected" when the data
// folder is not absolute or the parent is refused; otherwise, once the
// parent has ended, "parent-exited", the clean-up and "cleanup-finished".
// `run_id` is a UUID in any text form.
void run_profile_cleanup(std::uint32_t parent_pid, const std::filesystem::path& data_folder, std::string_view run_id,
                         std::ostream& errors);

// A handle on the process that may be waited for: it is alive and runs this
// same executable. None for any other process, or none at all.
std::optional<platform::UniqueFd> open_parent_application(std::uint32_t pid);

// What follows the parent's end: the Claude workers its terminals owned are
// stopped (each one not stopped reported on `errors`), the run's record
// folder removed when that leaves it empty, and the run's browser profiles
// deleted. The run's names use the hyphenated lower-case form of `run`.
void clean_up_after_run(const std::filesystem::path& data_folder, const support::Uuid& run, std::ostream& errors);

// Starts the task for this process, detached from it (a session of its own,
// null standard streams) so that it outlives it; a failure is ignored. The
// start waits up to a second for a task that ends at once, on the thread
// answered (none when no thread could start), which the caller joins.
support::OwnedThread start_profile_cleanup_child(const std::filesystem::path& executable,
                                                 const std::filesystem::path& data_folder, const std::string& run_id);

}  // namespace brindlemoor::app
