#include "support/thread_set.hpp"

#include <utility>

namespace brindlemoor::support {

ThreadSet::~ThreadSet() { stop_and_join(); }

void ThreadSet::start(std::move_only_function<void(std::stop_token)> body) {
  std::list<Member> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto member = members_.begin(); member != members_.end();) {
      const auto next = std::next(member);
      if (member->finished->load()) finished.splice(finished.end(), members_, member);
      member = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([body = std::move(body), done](std::stop_token stop) mutable {
      body(std::move(stop));
      // What the body captured goes before the thread counts as finished.
      body = nullptr;
      done->store(true);
    });
    members_.push_back(Member{std::move(thread), std::move(done)});
  }
  // Joined outside the lock: each has returned from its body or is about to.
  finished.clear();
}

void ThreadSet::stop_and_join() {
  std::list<Member> members;
  {
    std::lock_guard lock(mutex_);
    members.swap(members_);
  }
  for (auto& member : members) member.thread.request_stop();
  for (auto& member : members) {
    if (member.thread.joinable()) member.thread.join();
  }
}

}  // namespace brindlemoor::support
