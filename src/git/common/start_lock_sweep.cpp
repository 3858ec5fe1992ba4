#include "git/common/start_lock_sweep.hpp"

#include <condition_variable>
#include <mutex>

namespace brindlemoor::git {
namespace {

struct SweepGate {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
};

// One per process: every Git command line of the program passes it.
SweepGate& gate() {
  static SweepGate instance;
  return instance;
}

}  // namespace

void hold_git_for_lock_sweep() {
  const std::scoped_lock lock(gate().mutex);
  gate().held = true;
}

void release_git_after_lock_sweep() {
  {
    const std::scoped_lock lock(gate().mutex);
    gate().held = false;
  }
  gate().released.notify_all();
}

void wait_for_start_lock_sweep(std::chrono::milliseconds longest) {
  std::unique_lock lock(gate().mutex);
  gate().released.wait_for(lock, longest, [] { return !gate().held; });
}

}  // namespace brindlemoor::git
