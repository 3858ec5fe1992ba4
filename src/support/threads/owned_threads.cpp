#include "support/threads/owned_threads.hpp"

#include "support/threads/owned_thread.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brindlemoor::support {
namespace detail {

struct OwnedThreadsState {
  std::mutex mutex;
  std::condition_variable ended;
  bool closed = false;
  std::uint64_t next_key = 0;
  std::map<std::uint64_t, std::jthread> running;
  // Ended (or at their very end) and not yet joined.
  std::vector<std::jthread> finished;

  // Reached only once every thread has given up its share, so each left is
  // at its end: joined, except the one running this, which ends by itself.
  ~OwnedThreadsState() {
    const auto self = std::this_thread::get_id();
    const auto release = [self](std::jthread& thread) {
      if (!thread.joinable()) return;
      if (thread.get_id() == self) {
        thread.detach();
      } else {
        thread.join();
      }
    };
    for (auto& thread : finished) release(thread);
    for (auto& [key, thread] : running) release(thread);
  }
};

}  // namespace detail

namespace {

using detail::OwnedThreadsState;

// The set whose thread this is, if any; see the header for why stop() must
// not wait there.
thread_local const OwnedThreadsState* current_owned_set = nullptr;

// Moves the thread of `key` to the ended ones, for the next start or stop to join.
void mark_ended(OwnedThreadsState& state, std::uint64_t key) {
  {
    std::lock_guard lock(state.mutex);
    if (auto found = state.running.find(key); found != state.running.end()) {
      state.finished.push_back(std::move(found->second));
      state.running.erase(found);
    }
  }
  state.ended.notify_all();
}

}  // namespace

OwnedThreads::OwnedThreads() : state_(std::make_shared<OwnedThreadsState>()) {}

OwnedThreads::~OwnedThreads() { stop(); }

bool OwnedThreads::start(std::string_view name, std::move_only_function<void(std::stop_token)> body) {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    ended.swap(state_->finished);
    const auto key = state_->next_key++;
    // The entry is there before the thread: its end looks for it under this
    // lock, however soon it ends.
    auto entry = state_->running.try_emplace(key).first;
    try {
      entry->second = std::jthread(
          [state = state_, key, name = std::string(name), body = std::move(body)](std::stop_token stop) mutable {
            current_owned_set = state.get();
            // What the body holds may own this set: it goes before the end is marked.
            detail::run_owned_body(name, body, std::move(stop));
            mark_ended(*state, key);
          });
    } catch (const std::system_error&) {
      state_->running.erase(entry);
      return false;
    }
  }
  // Joined outside the lock: each is at its end or past it.
  ended.clear();
  return true;
}

void OwnedThreads::stop() { stop_threads(true); }

void OwnedThreads::stop_running() { stop_threads(false); }

void OwnedThreads::stop_threads(bool close) {
  std::unique_lock lock(state_->mutex);
  if (close) state_->closed = true;
  for (auto& [key, thread] : state_->running) thread.request_stop();
  if (current_owned_set == state_.get()) return;
  while (true) {
    std::vector<std::jthread> ended;
    ended.swap(state_->finished);
    if (ended.empty()) {
      if (state_->running.empty()) return;
      state_->ended.wait(lock);
      continue;
    }
    lock.unlock();
    ended.clear();
    lock.lock();
  }
}

std::size_t OwnedThreads::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.size() + state_->finished.size();
}

}  // namespace brindlemoor::support
