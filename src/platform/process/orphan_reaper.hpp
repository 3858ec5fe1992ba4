#pragma once
// This process as the reaper of the orphans of everything it started.
//
// As a child subreaper, the process gets back every descendant whose parent
// ends before it does (instead of init getting it), so that its jobs still
// reach it and, once it has ended, reap it. A subreaper may reap only the
// children nobody else waits for: the jobs own their children (and read
// their exit status through a process descriptor), and a start in progress
// has a child that is nobody's yet. Both tell the reaper here; the rest of
// its ended children it reaps as the kernel reports them.

#include "platform/process/running_processes.hpp"
#include "platform/process/unique_fd.hpp"

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace brindlemoor::platform {

// Makes this process a child subreaper and blocks SIGCHLD in the calling
// thread, which every thread started later inherits, so that the reaper
// alone takes it. Once, at the start of the process, before any thread.
std::expected<void, std::error_code> become_child_subreaper();

// Held by whoever creates a child until it owns it (or has reaped it): no
// reaping happens meanwhile, so a child that ends at once is not taken from
// its creator. Cheap; never waits.
class ChildReapingPause {
 public:
  ChildReapingPause();
  ~ChildReapingPause();
  ChildReapingPause(const ChildReapingPause&) = delete;
  ChildReapingPause& operator=(const ChildReapingPause&) = delete;
};

// A child that its owner reaps itself: the reaper leaves it alone until it
// is disowned (after the owner has reaped it).
void own_child(pid_t pid);
void disown_child(pid_t pid);

// An orphan as it was when it came back: its listing, and the job marks
// its environment carries (see job_lineage.hpp).
struct ReturnedOrphan {
  ListedProcess process;
  std::optional<std::string> marks;
};

// The orphans of what this process started that came back to it: its
// children that no one owns, while it is a child subreaper (none otherwise).
std::vector<ReturnedOrphan> returned_orphans();

// Reaps every ended child of this process that no one owns; none while a
// pause is held (the last pause to go asks for another round). Returns how
// many it reaped.
int reap_unowned_children();

// The service that reaps as SIGCHLD comes, on a thread of its own.
class OrphanReaper {
 public:
  OrphanReaper() = default;
  ~OrphanReaper();  // stop()
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;

  // After become_child_subreaper(). Reaps what has ended already.
  std::expected<void, std::error_code> start();
  // Stops and joins the thread. Idempotent.
  void stop();

 private:
  void serve(std::stop_token stop);

  UniqueFd signals_;
  UniqueFd wake_;
  std::jthread thread_;
};

}  // namespace brindlemoor::platform
