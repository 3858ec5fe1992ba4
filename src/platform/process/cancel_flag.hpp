#pragma once
// A flag shared between the caller of a run and the run itself; setting it
// asks the run to end. A caller that offers no cancellation passes a new flag
// that nobody sets.

#include <atomic>
#include <memory>
#include <utility>

namespace brindlemoor::platform {

class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // Shares a flag that an owner elsewhere (a registry of runs) also holds.
  explicit CancelFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

  // Copies share one flag.
  void set() const { flag_->store(true); }
  bool is_set() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace brindlemoor::platform
