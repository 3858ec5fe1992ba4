#include "platform/process/job_object.hpp"

#include "platform/errno_code.hpp"
#include "platform/process/job_lineage.hpp"
#include "platform/process/orphan_reaper.hpp"
#include "platform/process/running_processes.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/thread_name.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindlemoor::platform {
namespace {

std::unexpected<std::error_code> failure(int value) { return std::unexpected(errno_code(value)); }

// A descriptor at 0, 1 or 2 would be overwritten when the child sets up its
// standard streams; this process may run with some of them closed.
bool move_above_standard_streams(UniqueFd& fd) {
  if (fd.get() > 2) return true;
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved.valid()) return false;
  fd = std::move(moved);
  return true;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Everything the child needs, built before the fork: the child itself may
// not allocate (another thread may have held the allocator's lock).
struct JobLaunchPlan {
  std::string program;
  std::string folder;
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

void set_variable(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
  entries.push_back(prefix + value);
}

std::vector<std::string> job_environment(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : pairs) set_variable(entries, name, value);
  return entries;
}

// Programs that take their folder from the shell's variables rather than
// from getcwd() (some agents do) would otherwise work in the folder this
// process was started from. The previous folder of that shell means nothing
// to the child.
void name_working_folder(std::vector<std::string>& entries, const std::string& folder) {
  set_variable(entries, "PWD", folder);
  std::erase_if(entries, [](const std::string& entry) { return entry.starts_with("OLDPWD="); });
}

// Everything the child starts inherits the mark, whatever session it takes.
void add_job_mark(std::vector<std::string>& entries, std::string_view mark) {
  const std::string prefix = fmt::format("{}=", job_marks_variable);
  std::optional<std::string_view> inherited;
  for (const auto& entry : entries) {
    if (entry.starts_with(prefix)) inherited = std::string_view(entry).substr(prefix.size());
  }
  const std::string marks = with_job_mark(inherited, mark);
  set_variable(entries, std::string(job_marks_variable), marks);
}

std::expected<JobLaunchPlan, std::error_code> plan_launch(const ChildProcessSpec& spec, std::string_view mark) {
  if (spec.argv.empty() || !spec.program.is_absolute()) return failure(EINVAL);
  JobLaunchPlan plan;
  plan.program = spec.program.string();
  plan.folder = spec.working_folder.string();
  if (holds_nul(plan.program) || holds_nul(plan.folder)) return failure(EINVAL);
  for (const auto& argument : spec.argv) {
    if (holds_nul(argument)) return failure(EINVAL);
  }
  for (const auto& [name, value] : spec.environment) {
    if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) || holds_nul(value)) {
      return failure(EINVAL);
    }
  }
  plan.argv_text = spec.argv;
  if (spec.environment_is_complete) {
    for (const auto& [name, value] : spec.environment) plan.env_text.push_back(name + "=" + value);
  } else {
    plan.env_text = job_environment(spec.environment);
  }
  if (!mark.empty()) add_job_mark(plan.env_text, mark);
  if (!plan.folder.empty()) {
    std::error_code unreadable;
    const auto absolute = std::filesystem::absolute(spec.working_folder, unreadable).lexically_normal();
    if (unreadable) return std::unexpected(unreadable);
    auto shown = absolute.string();
    if (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
    name_working_folder(plan.env_text, shown);
  }
  for (auto& text : plan.argv_text) plan.argv.push_back(text.data());
  plan.argv.push_back(nullptr);
  for (auto& text : plan.env_text) plan.envp.push_back(text.data());
  plan.envp.push_back(nullptr);
  return plan;
}

struct ChildSetup {
  const JobLaunchPlan* plan;
  int streams[3];
  // The descriptors the child gets as 3, 4, …; `targets` has room for all of
  // them, since the child may not allocate.
  const int* inherited;
  int inherited_count;
  int* targets;
  pid_t parent;
  int error_pipe;
  bool controlling_terminal;
  bool own_session;
};

// Runs in the child, which borrows this process's memory and the forking
// thread's stack until its exec: async-signal-safe calls only, no allocation,
// nothing written that the parent reads but the descriptor table in `setup`. A
// failure writes errno to the pipe, which the parent reads as the start failure.
[[noreturn]] void become_program(const ChildSetup& setup) {
  const auto fail = [&setup](int error) {
    [[maybe_unused]] const auto written = ::write(setup.error_pipe, &error, sizeof error);
    ::_exit(127);
  };

  // First of all: from here on the child and all it starts form the job (a
  // plain child stays in this process's session and is the job alone).
  if (setup.own_session && ::setsid() < 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have gone before the request above took hold.
  if (::getppid() != setup.parent) ::_exit(127);

  // The program starts with default signal handling and nothing blocked,
  // whatever this process ignores (SIGPIPE, typically) or blocks.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t nothing;
  ::sigemptyset(&nothing);
  ::sigprocmask(SIG_SETMASK, &nothing, nullptr);

  // Every descriptor handed on is first moved above the numbers it and its
  // peers are given, so that placing one never overwrites another (nor the
  // error pipe, which must live until the exec).
  const int first_free = 3 + setup.inherited_count;
  int error_pipe = setup.error_pipe;
  const auto lift = [&](int fd) {
    if (fd >= first_free) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, first_free);
    if (moved < 0) fail(errno);
    return moved;
  };
  error_pipe = lift(error_pipe);
  const auto fail_lifted = [error_pipe](int error) {
    [[maybe_unused]] const auto written = ::write(error_pipe, &error, sizeof error);
    ::_exit(127);
  };
  int streams[3] = {lift(setup.streams[0]), lift(setup.streams[1]), lift(setup.streams[2])};
  for (int index = 0; index < setup.inherited_count; ++index) setup.targets[index] = lift(setup.inherited[index]);
  for (int target = 0; target < 3; ++target) {
    if (::dup2(streams[target], target) < 0) fail_lifted(errno);
  }
  for (int index = 0; index < setup.inherited_count; ++index) {
    if (::dup2(setup.targets[index], 3 + index) < 0) fail_lifted(errno);
  }
  if (setup.controlling_terminal && ::ioctl(0, TIOCSCTTY, 0) != 0) fail_lifted(errno);
  if (::chdir(setup.plan->folder.c_str()) != 0) fail_lifted(errno);
  // Descriptors that other code opened without close-on-exec must not leak
  // into the program (a leaked pipe end can keep another run's reader waiting).
  ::close_range(static_cast<unsigned>(first_free), ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(setup.plan->program.c_str(), setup.plan->argv.data(), setup.plan->envp.data());
  fail_lifted(errno);
  ::_exit(127);
}

// The threads that fork every job's child. The kernel sends a child's death
// signal when the thread that forked it ends, not the process: a child forked
// on a pool thread would be killed when that thread retires. These threads
// are never stopped, so the signal comes only with the process's end. There
// are a few, each forking with no lock held, so that the starts of unrelated
// work (the Git runs of two workspaces, say) never queue behind one another.
// They are allocated once and never freed, so that no destructor at exit can
// pull their lock from under them.
class ForkingThreads {
 public:
  static ForkingThreads& instance() {
    static ForkingThreads* const threads = new ForkingThreads();
    return *threads;
  }

  // Forks on a long-lived thread; the child runs become_program(setup).
  // Returns the child's process id, or the fork's error as a negative value.
  pid_t fork_child(const ChildSetup& setup) {
    Request request{&setup};
    std::unique_lock lock(mutex_);
    pending_.push_back(&request);
    wanted_.notify_one();
    done_.wait(lock, [&] { return request.finished; });
    return request.result;
  }

  // Every later fork fails with `error`. The forks under way are waited
  // for (a vfork returns once its child has called exec), so that none
  // begins after this returns.
  void refuse_forks(int error) {
    std::unique_lock lock(mutex_);
    refused_with_ = error;
    refusing_.store(true);
    done_.wait(lock, [&] { return forking_ == 0; });
  }
  bool refusing() const { return refusing_.load(); }

 private:
  struct Request {
    const ChildSetup* setup;
    pid_t result = 0;
    bool finished = false;
  };

  ForkingThreads() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2U, 8U);
    for (unsigned i = 0; i < count; ++i) std::thread([this] { serve(); }).detach();
  }

  [[noreturn]] void serve() {
    support::name_current_thread("bm-job-fork");
    // No handler of this process may run in a child before it has reset
    // them: the children inherit this thread's mask of all signals blocked.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [&] { return !pending_.empty(); });
      Request* request = pending_.front();
      pending_.pop_front();
      if (refused_with_ != 0) {
        request->result = -refused_with_;
        request->finished = true;
        done_.notify_all();
        continue;
      }
      ++forking_;
      lock.unlock();
      const pid_t result = fork_for(*request->setup);
      lock.lock();
      --forking_;
      request->result = result;
      request->finished = true;
      done_.notify_all();
    }
  }

  static pid_t fork_for(const ChildSetup& setup) {
    // The job reaps its child itself: no other reaping may take it, not
    // even when it ends before it is owned.
    const ChildReapingPause pause;
    // vfork rather than fork: no copy of the address space is made, so a
    // start costs the same however large this process has grown; only this
    // thread waits, until the child has called exec or ended.
    const pid_t pid = ::vfork();
    if (pid == 0) become_program(setup);
    if (pid > 0) own_child(pid);
    return pid < 0 ? -errno : pid;
  }

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable done_;
  std::deque<Request*> pending_;
  int refused_with_ = 0;
  std::atomic<bool> refusing_{false};
  // The forks under way with the lock let go; a refusal waits for them.
  int forking_ = 0;
};

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  disown_child(pid);
}

}  // namespace

struct JobObject::State {
  pid_t pid = 0;
  // False for a plain child: the job is the child alone.
  bool own_session = true;
  // How its members are found (see job_lineage.hpp); no mark for a plain child.
  JobLineage lineage;
  UniqueFd pidfd;
  std::atomic<bool> terminated{false};
  std::optional<std::int32_t> exit_code;
  bool closed = false;
};

JobObject::JobObject(std::unique_ptr<State> state) : state_(std::move(state)) {}
JobObject::JobObject(JobObject&&) noexcept = default;

JobObject& JobObject::operator=(JobObject&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

JobObject::~JobObject() { close(); }

pid_t JobObject::process_id() const { return state_ ? state_->pid : 0; }

std::vector<pid_t> JobObject::process_ids() const {
  std::vector<pid_t> members;
  if (!state_ || state_->closed) return members;
  if (!state_->own_session) {
    const auto child = read_listed_process(state_->pid);
    if (child && child->live) members.push_back(state_->pid);
    return members;
  }
  for (const auto& member : job_members(state_->lineage)) members.push_back(member.pid);
  return members;
}

std::expected<void, std::error_code> JobObject::terminate() {
  if (!state_ || state_->closed) return {};
  state_->terminated.store(true);
  // The members are listed while the tree is whole: a parent killed first
  // would hand its children on before they were found as its descendants.
  if (state_->own_session) end_job_members(state_->lineage, state_->pidfd.get());
  std::error_code first_error;
  if (::pidfd_send_signal(state_->pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    first_error = errno_code(errno);
  }
  // A plain child shares this process's group and session: those are not its to end.
  if (!state_->own_session) {
    if (first_error) return std::unexpected(first_error);
    return {};
  }
  // The session's id is the leader's process id, and so is its first group's.
  if (::kill(-state_->pid, SIGKILL) != 0 && errno != ESRCH && !first_error) first_error = errno_code(errno);
  if (first_error) return std::unexpected(first_error);
  return {};
}

std::expected<std::optional<std::int32_t>, std::error_code> JobObject::wait_for_exit(
    std::chrono::milliseconds timeout) {
  if (!state_ || state_->closed) return failure(ECHILD);
  if (state_->exit_code) return state_->exit_code;
  if (timeout.count() > 0) {
    pollfd watch{state_->pidfd.get(), POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) return failure(errno);
  }
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped: its id must stay taken until close().
  if (::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) return std::optional<std::int32_t>{};
    return failure(errno);
  }
  if (info.si_pid == 0) return std::optional<std::int32_t>{};
  if (info.si_code == CLD_EXITED) {
    state_->exit_code = info.si_status;
  } else {
    state_->exit_code = state_->terminated.load() ? 1 : 128 + info.si_status;
  }
  return state_->exit_code;
}

UniqueFd JobObject::exit_descriptor() const {
  if (!state_ || state_->closed) return UniqueFd();
  return UniqueFd(::fcntl(state_->pidfd.get(), F_DUPFD_CLOEXEC, 0));
}

void JobObject::close() {
  if (!state_ || state_->closed) return;
  [[maybe_unused]] const auto ended = terminate();
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED) != 0 && errno == EINTR) {
  }
  disown_child(state_->pid);
  state_->pidfd.reset();
  state_->closed = true;
}

namespace {
// The errno value every start fails with, or 0.
std::atomic<int> injected_start_failure{0};
}  // namespace

ScopedJobStartFailure::ScopedJobStartFailure(int error_number) { injected_start_failure.store(error_number); }
ScopedJobStartFailure::~ScopedJobStartFailure() { injected_start_failure.store(0); }

void refuse_process_starts() { ForkingThreads::instance().refuse_forks(ECANCELED); }

bool process_starts_refused() { return ForkingThreads::instance().refusing(); }

std::expected<JobObject, std::error_code> start_process_in_job(const ChildProcessSpec& spec) {
  if (const int injected = injected_start_failure.load(); injected != 0) return failure(injected);
  const bool follows = spec.own_session && spec.follow_escaped_descendants;
  const std::string mark = follows ? new_job_mark() : std::string();
  auto plan = plan_launch(spec, mark);
  if (!plan) return std::unexpected(plan.error());

  UniqueFd null_device;
  if (spec.standard_input < 0 || spec.standard_output < 0 || spec.standard_error < 0) {
    null_device = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device.valid() || !move_above_standard_streams(null_device)) return failure(errno);
  }
  const auto stream = [&](int given) { return given >= 0 ? given : null_device.get(); };

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return failure(errno);
  UniqueFd error_read(ends[0]);
  UniqueFd error_write(ends[1]);
  if (!move_above_standard_streams(error_write)) return failure(errno);

  for (const int fd : spec.inherited_descriptors) {
    if (fd < 0) return failure(EBADF);
  }
  std::vector<int> targets(spec.inherited_descriptors.size());
  const ChildSetup setup{&*plan,
                         {stream(spec.standard_input), stream(spec.standard_output), stream(spec.standard_error)},
                         spec.inherited_descriptors.data(),
                         static_cast<int>(spec.inherited_descriptors.size()),
                         targets.data(),
                         ::getpid(),
                         error_write.get(),
                         spec.controlling_terminal,
                         spec.own_session};

  const pid_t pid = ForkingThreads::instance().fork_child(setup);
  error_write.reset();
  if (pid < 0) return failure(-pid);

  // The pipe closes without a word when execve succeeds.
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(error_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    const int error = got > 0 ? child_error : errno;
    ::kill(pid, SIGKILL);
    reap(pid);
    return failure(error);
  }

  auto state = std::make_unique<JobObject::State>();
  state->pid = pid;
  state->own_session = spec.own_session;
  state->lineage = {.leader = spec.own_session ? pid : 0, .mark = mark, .by_parentage = follows};
  state->pidfd = UniqueFd(::pidfd_open(pid, 0));
  if (!state->pidfd.valid()) {
    const int error = errno;
    ::kill(spec.own_session ? -pid : pid, SIGKILL);
    if (spec.own_session) end_job_members({.leader = pid, .mark = mark, .by_parentage = follows});
    reap(pid);
    return failure(error);
  }
  return JobObject(std::move(state));
}

}  // namespace brindlemoor::platform
