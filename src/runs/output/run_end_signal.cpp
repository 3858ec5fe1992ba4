#include "runs/output/run_end_signal.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace brindlemoor::runs {
namespace {

// One per process: the status writes see only the database, not the
// application that runs them.
struct RunEndSignal {
  std::mutex mutex;
  std::condition_variable_any announced;
  std::uint64_t count = 0;
  std::shared_ptr<const AgentRunEndFollowUp> follow_up;
};

RunEndSignal& run_end_signal() {
  static RunEndSignal signal;
  return signal;
}

}  // namespace

std::uint64_t agent_run_ends_announced() {
  auto& signal = run_end_signal();
  std::lock_guard lock(signal.mutex);
  return signal.count;
}

void announce_agent_run_ends(std::span<const std::string> run_ids) {
  if (run_ids.empty()) return;
  auto& signal = run_end_signal();
  std::shared_ptr<const AgentRunEndFollowUp> follow_up;
  {
    std::lock_guard lock(signal.mutex);
    signal.count += run_ids.size();
    follow_up = signal.follow_up;
  }
  signal.announced.notify_all();
  if (!follow_up) return;
  for (const auto& id : run_ids) (*follow_up)(id);
}

bool wait_for_agent_run_end_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                                  std::stop_token stop) {
  auto& signal = run_end_signal();
  std::unique_lock lock(signal.mutex);
  return signal.announced.wait_until(lock, stop, deadline, [&] { return signal.count > seen; });
}

void set_agent_run_end_follow_up(AgentRunEndFollowUp follow_up) {
  auto shared = follow_up ? std::make_shared<const AgentRunEndFollowUp>(std::move(follow_up)) : nullptr;
  auto& signal = run_end_signal();
  std::lock_guard lock(signal.mutex);
  signal.follow_up = std::move(shared);
}

}  // namespace brindlemoor::runs
