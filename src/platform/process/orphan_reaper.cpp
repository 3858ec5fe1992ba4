#include "platform/process/orphan_reaper.hpp"

#include "platform/errno_code.hpp"
#include "platform/process/job_lineage.hpp"
#include "platform/process/running_processes.hpp"
#include "support/threads/thread_name.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// What the reaper may take. Allocated once and never freed: a child may be
// disowned by a job closed while the process exits.
class ChildOwnership {
 public:
  static ChildOwnership& instance() {
    static auto* const ownership = new ChildOwnership;
    return *ownership;
  }

  void pause() {
    std::lock_guard lock(mutex_);
    ++pauses_;
  }

  void resume() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = --pauses_ == 0 && deferred_;
      if (wake) deferred_ = false;
    }
    if (wake) wake_reaper();
  }

  void own(pid_t pid) {
    std::lock_guard lock(mutex_);
    owned_.insert(pid);
  }

  void disown(pid_t pid) {
    std::lock_guard lock(mutex_);
    owned_.erase(pid);
  }

  // The orphans come back to the main thread (see children_of_main_thread);
  // the children the other threads start are owned, or waited for by the
  // thread that started them under a pause.
  int reap() {
    std::lock_guard lock(mutex_);
    if (pauses_ > 0) {
      deferred_ = true;
      return 0;
    }
    int reaped = 0;
    for (const pid_t pid : children_of_main_thread()) {
      if (owned_.contains(pid)) continue;
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
        known_.erase(pid);
        ++reaped;
      }
    }
    return reaped;
  }

  // Each orphan is read when first seen and known until it is reaped (or,
  // reaped by another, no longer listed): its id names it meanwhile, since
  // the id of a child stays taken until its parent reaps it.
  std::vector<ReturnedOrphan> returned_orphans() {
    int subreaper = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0) != 0 || subreaper == 0) return {};
    const auto children = children_of_main_thread();
    std::lock_guard lock(mutex_);
    std::erase_if(known_,
                  [&](const auto& entry) { return std::ranges::find(children, entry.first) == children.end(); });
    std::vector<ReturnedOrphan> orphans;
    for (const pid_t pid : children) {
      if (owned_.contains(pid)) continue;
      auto found = known_.find(pid);
      if (found == known_.end()) {
        const auto process = read_listed_process(pid);
        if (!process) continue;
        found = known_.emplace(pid, ReturnedOrphan{*process, environment_value(pid, job_marks_variable)}).first;
      }
      orphans.push_back(found->second);
    }
    return orphans;
  }

  void set_wake(int fd) { wake_fd_.store(fd); }

  void wake_reaper() const {
    const int fd = wake_fd_.load();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<pid_t> owned_;
  std::unordered_map<pid_t, ReturnedOrphan> known_;
  int pauses_ = 0;
  bool deferred_ = false;
  std::atomic<int> wake_fd_{-1};
};

// Both descriptors are non-blocking; the buffer holds whole records of each.
void drain(int fd) {
  alignas(signalfd_siginfo) char buffer[sizeof(signalfd_siginfo) * 8];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

std::expected<void, std::error_code> become_child_subreaper() {
  sigset_t child;
  ::sigemptyset(&child);
  ::sigaddset(&child, SIGCHLD);
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &child, nullptr); error != 0) {
    return std::unexpected(errno_code(error));
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return std::unexpected(errno_code(errno));
  return {};
}

ChildReapingPause::ChildReapingPause() { ChildOwnership::instance().pause(); }
ChildReapingPause::~ChildReapingPause() { ChildOwnership::instance().resume(); }

void own_child(pid_t pid) { ChildOwnership::instance().own(pid); }
void disown_child(pid_t pid) { ChildOwnership::instance().disown(pid); }
int reap_unowned_children() { return ChildOwnership::instance().reap(); }
std::vector<ReturnedOrphan> returned_orphans() { return ChildOwnership::instance().returned_orphans(); }

OrphanReaper::~OrphanReaper() { stop(); }

std::expected<void, std::error_code> OrphanReaper::start() {
  sigset_t child;
  ::sigemptyset(&child);
  ::sigaddset(&child, SIGCHLD);
  signals_ = UniqueFd(::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals_.valid()) return std::unexpected(errno_code(errno));
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.valid()) return std::unexpected(errno_code(errno));
  ChildOwnership::instance().set_wake(wake_.get());
  try {
    thread_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
  } catch (const std::system_error& error) {
    ChildOwnership::instance().set_wake(-1);
    return std::unexpected(error.code());
  }
  return {};
}

void OrphanReaper::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  ChildOwnership::instance().wake_reaper();
  thread_.join();
  ChildOwnership::instance().set_wake(-1);
}

void OrphanReaper::serve(std::stop_token stop) {
  support::name_current_thread("bm-reaper");
  // The signal alone says nothing of which child ended, and several coalesce
  // into one: each wake-up reaps whatever has ended by then.
  reap_unowned_children();
  while (!stop.stop_requested()) {
    pollfd watched[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    drain(signals_.get());
    drain(wake_.get());
    if (stop.stop_requested()) return;
    reap_unowned_children();
  }
}

}  // namespace brindlemoor::platform
