#include "jsonrpc/mcp_calls.hpp"

#include <algorithm>
#include <optional>

namespace brindlemoor::jsonrpc {

using nlohmann::json;

RpcError mcp_busy_error() {
  return {mcp_server_busy, "The server is busy with other requests. Try again later.", nullptr};
}

RpcError mcp_duplicate_id_error() { return {invalid_request, "A request with this id is still under way.", nullptr}; }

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

std::expected<std::shared_ptr<McpCall>, RpcError> McpCalls::open(const json& id, std::function<void()> on_withdrawn) {
  std::shared_ptr<McpCall> older;  // let go outside the lock
  std::lock_guard lock(calls_mutex_);
  std::erase_if(calls_, [](const auto& entry) { return entry.second.expired(); });
  const auto found = calls_.find(id);
  if (found != calls_.end()) older = found->second.lock();
  // Put over the older call, the id would no longer find it to withdraw it.
  if (older && !older->settled()) return std::unexpected(mcp_duplicate_id_error());
  auto call = std::make_shared<McpCall>(std::move(on_withdrawn));
  calls_.insert_or_assign(id, call);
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
  if (!call) return;
  call->withdraw();
  // Its work, if still queued, gives up its place there without running.
  std::optional<Queued> dropped;
  {
    std::lock_guard lock(places_mutex_);
    const auto queued = std::ranges::find(queue_, call, &Queued::call);
    if (queued == queue_.end()) return;
    dropped = std::move(*queued);
    queue_.erase(queued);
  }
  place_freed_.notify_all();
}

void McpCalls::cancel_all() {
  std::lock_guard lock(calls_mutex_);
  for (const auto& [id, call] : calls_) {
    if (const auto held = call.lock()) held->cancel();
  }
}

McpStart McpCalls::run(std::shared_ptr<McpCall> call, std::function<void()> work, McpLane lane) {
  bool kept_place = false;
  {
    std::lock_guard lock(places_mutex_);
    if (stopped_) return McpStart::failed;
    if (lane == McpLane::ping && pinging_ < mcp_ping_places) {
      ++pinging_;
      kept_place = true;
    } else if (running_ >= limit_) {
      if (queue_.size() >= queue_limit_) return McpStart::busy;
      queue_.push_back({std::move(call), std::move(work)});
      return McpStart::started;
    } else {
      ++running_;
    }
  }
  std::move_only_function<void(std::stop_token)> body;
  if (kept_place) {
    body = [this, work = std::move(work)](std::stop_token) mutable { serve_ping(std::move(work)); };
  } else {
    body = [this, work = std::move(work)](std::stop_token) mutable { serve(std::move(work)); };
  }
  if (threads_.start("bm-mcp-call", std::move(body))) return McpStart::started;
  {
    std::lock_guard lock(places_mutex_);
    --(kept_place ? pinging_ : running_);
  }
  place_freed_.notify_all();
  return McpStart::failed;
}

void McpCalls::serve_ping(std::function<void()> work) {
  work();
  work = nullptr;
  {
    std::lock_guard lock(places_mutex_);
    --pinging_;
  }
  place_freed_.notify_all();
}

void McpCalls::serve(std::function<void()> work) {
  while (work) {
    work();
    // What the work holds goes before the next one starts.
    work = nullptr;
    std::optional<Queued> next;
    {
      std::lock_guard lock(places_mutex_);
      if (stopped_ || queue_.empty()) {
        --running_;
      } else {
        next = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (next) work = std::move(next->work);
  }
  place_freed_.notify_all();
}

void McpCalls::wait_until_idle() {
  std::unique_lock lock(places_mutex_);
  place_freed_.wait(lock, [this] { return running_ == 0 && pinging_ == 0 && queue_.empty(); });
}

void McpCalls::stop() {
  {
    std::lock_guard lock(places_mutex_);
    stopped_ = true;
  }
  threads_.stop();
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(places_mutex_);
    dropped.swap(queue_);
  }
  place_freed_.notify_all();
}

}  // namespace brindlemoor::jsonrpc
