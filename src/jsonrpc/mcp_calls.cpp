#include "jsonrpc/mcp_calls.hpp"

namespace brindlemoor::jsonrpc {

using nlohmann::json;

bool McpCall::answer(const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  if (settled_) return false;
  settled_ = true;
  send();
  return true;
}

void McpCall::withdraw() {
  stop_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (settled_) return;
    settled_ = true;
  }
  if (on_withdrawn_) on_withdrawn_();
}

std::shared_ptr<McpCall> McpCalls::open(const json& id, std::function<void()> on_withdrawn) {
  auto call = std::make_shared<McpCall>(std::move(on_withdrawn));
  std::lock_guard lock(calls_mutex_);
  std::erase_if(calls_, [](const auto& entry) { return entry.second.expired(); });
  calls_[id] = call;
  return call;
}

void McpCalls::withdraw(const json& params) {
  if (!params.is_object()) return;
  const auto id = params.find("requestId");
  if (id == params.end()) return;
  std::shared_ptr<McpCall> call;
  {
    std::lock_guard lock(calls_mutex_);
    const auto found = calls_.find(*id);
    if (found == calls_.end()) return;
    call = found->second.lock();
    calls_.erase(found);
  }
  if (call) call->withdraw();
}

void McpCalls::cancel_all() {
  std::lock_guard lock(calls_mutex_);
  for (const auto& [id, call] : calls_) {
    if (const auto held = call.lock()) held->cancel();
  }
}

bool McpCalls::run(std::function<void()> work) {
  {
    std::unique_lock lock(places_mutex_);
    place_freed_.wait(lock, [this] { return running_ < limit_; });
    ++running_;
  }
  const bool started = threads_.start("bm-mcp-call", [this, work = std::move(work)](std::stop_token) {
    work();
    free_place();
  });
  if (!started) free_place();
  return started;
}

void McpCalls::wait_until_idle() {
  std::unique_lock lock(places_mutex_);
  place_freed_.wait(lock, [this] { return running_ == 0; });
}

void McpCalls::free_place() {
  {
    std::lock_guard lock(places_mutex_);
    --running_;
  }
  place_freed_.notify_all();
}

}  // namespace brindlemoor::jsonrpc
