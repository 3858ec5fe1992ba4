#pragma once
// A child process together with everything it starts, owned as one unit.
//
// The child makes itself the leader of a new session before it runs a single
// instruction of its program, so the session is its job from the start. A
// descendant that starts a session of its own stays in the job too (unless
// the child's `follow_escaped_descendants` is cleared): it is followed by
// parentage and by the job's mark in its environment (see job_lineage.hpp),
// also once its parent is gone, where this process is a child subreaper.
// Ending the job kills the members found from the job, the child and the
// session's process group.
// Closing the job (or dropping its owner) ends whatever is left and reaps the
// child.
//
// The child's leader is reaped only when the job closes. Until then its
// process id stays taken, so the group and session ids the job signals can
// never name a stranger's processes.
//
// As a backstop for a crash of this process the child also asks the kernel
// for SIGKILL when its parent goes. Linux ties that signal to the thread
// that forked the child, so every child is forked by one thread that lives
// as long as the process: a job may be started from any thread, a pool
// thread that retires soon after included.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/process/unique_fd.hpp"

namespace brindlemoor::platform {

struct ChildProcessSpec {
  // An absolute path of the file to execute; no search happens here.
  std::filesystem::path program;
  // The child's whole argument vector, argv[0] included.
  std::vector<std::string> argv;
  std::filesystem::path working_folder;
  // Set on top of this process's environment; a later pair of the same name
  // wins. Nothing else is removed, except that PWD always names the working
  // folder and OLDPWD is dropped.
  std::vector<std::pair<std::string, std::string>> environment;
  // Descriptors the child gets as 0, 1 and 2; -1 gives it /dev/null. The
  // caller keeps ownership and closes its copies after the start.
  int standard_input = -1;
  int standard_output = -1;
  int standard_error = -1;
  // Further descriptors the child gets as 3, 4, … in this order (a browser's
  // DevTools pipe ends, say); every other descriptor closes on exec. The
  // caller keeps ownership, as for the standard streams.
  std::vector<int> inherited_descriptors;
  // When set, `environment` is the child's whole environment rather than
  // additions to this process's.
  bool environment_is_complete = false;
  // When set, the child's standard input (a terminal that no session
  // controls) becomes the controlling terminal of the child's new session.
  bool controlling_terminal = false;
  // When cleared, the child is a plain child: it stays in this process's
  // session and process group, and the job holds it alone, so ending the job
  // ends only the child (what the child starts is left to the child). The
  // parent's death signal still backs it up.
  bool own_session = true;
  // When cleared, the job is the child's session alone, as for a short run of
  // a tool whose daemons (a credential cache, a key agent, a file monitor)
  // are meant to outlive it: a descendant that starts a session of its own
  // leaves the job.
  bool follow_escaped_descendants = true;
};

class JobObject {
 public:
  JobObject(JobObject&&) noexcept;
  JobObject& operator=(JobObject&&) noexcept;
  JobObject(const JobObject&) = delete;
  JobObject& operator=(const JobObject&) = delete;
  ~JobObject();

  pid_t process_id() const;

  // The live processes of the job: the child, every member of its session,
  // and every process that descends from them or carries the job's mark.
  std::vector<pid_t> process_ids() const;

  // Kills every process of the job at once. May be called again, also from
  // another thread while the owner waits, for as long as the owner keeps the job.
  std::expected<void, std::error_code> terminate();

  // The child's exit code once it has ended, waiting at most `timeout`; none
  // while it still runs. A child that the job killed reports 1; one killed
  // by a signal from elsewhere reports 128 plus the signal number.
  std::expected<std::optional<std::int32_t>, std::error_code> wait_for_exit(std::chrono::milliseconds timeout);

  // A descriptor of the caller's own that polls readable once the child
  // has ended, for a loop that waits on more than the exit; invalid for a
  // closed job. It stays valid after the job closes.
  UniqueFd exit_descriptor() const;

  // Ends what is left of the tree and reaps the child; the destructor does
  // this for a job not closed before. Idempotent.
  void close();

 private:
  struct State;
  explicit JobObject(std::unique_ptr<State> state);
  friend std::expected<JobObject, std::error_code> start_process_in_job(const ChildProcessSpec& spec);

  std::unique_ptr<State> state_;
};

// Starts the child in a job of its own. Returns once the child has replaced
// itself with the program; a failure of any step before that (a missing
// program, a folder it cannot enter, a file it may not execute) is returned
// here and leaves no process behind.
std::expected<JobObject, std::error_code> start_process_in_job(const ChildProcessSpec& spec);

// For the application's stop: from the return on, no child starts in this
// process any more (a terminal's program, an agent, a Git run, ...); every
// start fails with ECANCELED and leaves no process behind. A start under way
// has either forked before the return, and its owner ends what it started,
// or is refused. Never undone.
void refuse_process_starts();
// Whether refuse_process_starts() was called.
bool process_starts_refused();

// For the tests of callers that must handle a job that cannot be made: while
// an instance lives, every start in this process fails at once with the
// errno value given, and nothing is started.
class ScopedJobStartFailure {
 public:
  explicit ScopedJobStartFailure(int error_number);
  ~ScopedJobStartFailure();
  ScopedJobStartFailure(const ScopedJobStartFailure&) = delete;
  ScopedJobStartFailure& operator=(const ScopedJobStartFailure&) = delete;
};

}  // namespace brindlemoor::platform
