#include "app/modes/profile_cleanup.hpp"

#include "app/cleanup/browser_profile_cleanup.hpp"
#include "platform/atomic_file.hpp"
#include "platform/desktop/detached_launch.hpp"
#include "platform/process/job_lineage.hpp"
#include "platform/process/own_executable.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/claude_cleanup.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;

// Only a process that is still there can be waited for; a descriptor of it
// (unlike its id) can never come to name another process.
std::optional<platform::UniqueFd> open_process(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
  if (fd < 0) return std::nullopt;
  return platform::UniqueFd(static_cast<int>(fd));
}

// Zero timeout: whether it has ended by now. None: the question failed.
std::optional<bool> has_ended(const platform::UniqueFd& process, int timeout_ms) {
  pollfd watched{process.get(), POLLIN, 0};
  while (true) {
    const int ready = ::poll(&watched, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched.revents & (POLLERR | POLLNVAL)) != 0) return std::nullopt;
    return ready > 0 && (watched.revents & POLLIN) != 0;
  }
}

// Whether the process runs this very executable; both paths in canonical form.
bool runs_this_executable(std::uint32_t pid, const platform::UniqueFd& process) {
  std::error_code error;
  const auto parent = fs::canonical(fs::path("/proc") / std::to_string(pid) / "exe", error);
  if (error) return false;
  const auto own = platform::own_executable_path();
  if (!own || parent != fs::canonical(*own, error) || error) return false;
  // Read while the process was still alive, the path was its own: its id
  // cannot have been taken over before it ended.
  return has_ended(process, 0) == false;
}

}  // namespace

void write_profile_cleanup_trace(const fs::path& data_folder, std::string_view status) {
  const char* trace = std::getenv("BRINDLEMOOR_PHASE9_CLEANUP_TRACE");
  if (trace == nullptr || std::string_view(trace) != "1") return;
  static_cast<void>(platform::replace_file_atomically(data_folder / "phase9-cleanup-trace.txt", status));
}

std::optional<platform::UniqueFd> open_parent_application(std::uint32_t pid) {
  auto process = open_process(pid);
  if (!process || !runs_this_executable(pid, *process)) return std::nullopt;
  return process;
}

void clean_up_after_run(const fs::path& data_folder, const support::Uuid& run, std::ostream& errors) {
  const std::string run_id = support::to_string(run);
  const fs::path records = data_folder / ("terminal-cleanup-" + run_id);
  terminals::stop_owned_claude_sessions(data_folder, records, errors);
  std::error_code ignored;
  fs::remove(records, ignored);  // only when every record is gone
  remove_owned_browser_profiles(data_folder / "browser-profiles", run_id);
}

void run_profile_cleanup(std::uint32_t parent_pid, const fs::path& data_folder, std::string_view run_id,
                         std::ostream& errors) {
  write_profile_cleanup_trace(data_folder, "started");
  const auto run = support::parse_uuid(run_id);
  const auto parent = data_folder.is_absolute() ? open_parent_application(parent_pid) : std::nullopt;
  // Named while it still runs: the name then cannot be another process's.
  const auto owner = parent ? platform::job_owner_name(static_cast<pid_t>(parent_pid)) : std::nullopt;
  if (!run || !parent || !owner || has_ended(*parent, 0) != false || has_ended(*parent, -1) != true) {
    write_profile_cleanup_trace(data_folder, "parent-rejected");
    return;
  }
  write_profile_cleanup_trace(data_folder, "parent-exited");
  // Whatever the application's jobs started and left running, also after a
  // crash or a kill that gave its own shutdown no chance.
  platform::end_processes_of_owner(*owner);
  clean_up_after_run(data_folder, *run, errors);
  write_profile_cleanup_trace(data_folder, "cleanup-finished");
}

support::OwnedThread start_profile_cleanup_child(const fs::path& executable, const fs::path& data_folder,
                                                 const std::string& run_id) {
  platform::DetachedProgram program;
  program.program = executable;
  program.argv = {executable.string(), std::string(profile_cleanup_option), std::to_string(::getpid()),
                  data_folder.string(), run_id};
  // The starter waits a moment for a program that ends at once; the window
  // thread must not, so a thread of its own does.
  try {
    return support::OwnedThread("bm-cleanup-start", [program = std::move(program)](std::stop_token) {
      static_cast<void>(platform::launch_detached(program, std::chrono::seconds(1)));
    });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace brindlemoor::app
