#pragma once
// The requests of one MCP connection that are served beside its reading, as
// every MCP server and relay of this program serves them: each runs on a
// thread of its own, up to a bound, so that a slow one holds neither ping nor
// the others; and each is found by its request id when the client withdraws
// it with `notifications/cancelled`, after which nothing of it is sent.
//
// The reading never waits here: a request over the bound waits in a bounded
// queue for a free place, and one that finds the queue full too is refused
// busy at once, so the reading goes on to the ping or the cancellation that
// may come next.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "jsonrpc/rpc_error.hpp"
#include "support/threads/owned_threads.hpp"

namespace brindlemoor::jsonrpc {

// The most requests served at once.
inline constexpr std::size_t mcp_call_limit = 16;
// The most requests waiting for a place; one more is refused busy.
inline constexpr std::size_t mcp_queue_limit = 16;
// Places kept for pings that must be sent on, as a relay sends every request:
// a ping is answered while every call place is taken.
inline constexpr std::size_t mcp_ping_places = 2;

// The code of the answer to a request refused because the connection has as
// many requests under way and waiting as it takes: it may be sent again later.
inline constexpr int mcp_server_busy = -32001;

// The answer to a request refused busy.
RpcError mcp_busy_error();
// The answer to a request whose id is that of one still under way.
RpcError mcp_duplicate_id_error();

// One request under way: answered once, unless the client withdrew it first.
class McpCall {
 public:
  // `on_withdrawn` runs once when the client withdraws the call before it was answered.
  explicit McpCall(std::function<void()> on_withdrawn = {}) : on_withdrawn_(std::move(on_withdrawn)) {}
  McpCall(const McpCall&) = delete;
  McpCall& operator=(const McpCall&) = delete;

  // Raised when the client withdrew the call or its connection is ending:
  // work that can stop early should, as its answer is no longer awaited.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Runs `send` unless the call was withdrawn or answered before: true when
  // it ran. A withdrawal that comes meanwhile waits for it to end.
  bool answer(const std::function<void()>& send);

  // The client withdrew the call: its token is raised and nothing more of
  // it is sent.
  void withdraw();

  // Raises the token alone: the answer is still sent, if it comes.
  void cancel() { stop_.request_stop(); }

  // Answered or withdrawn: its id may be taken by a new request. Never waits
  // for an answer being sent.
  bool settled() const { return settled_.load(); }

 private:
  std::mutex mutex_;  // held while the answer is sent
  std::atomic<bool> settled_ = false;
  std::stop_source stop_;
  std::function<void()> on_withdrawn_;
};

// Which places a request may take: a ping takes a kept one while it can.
enum class McpLane { call, ping };

// What became of a request handed to McpCalls::run.
enum class McpStart {
  started,  // running, or waiting in the queue for a place
  busy,     // every place and the queue were taken: answer mcp_busy_error()
  failed,   // no thread could start, or the calls are stopped: `work` will not run
};

class McpCalls {
 public:
  explicit McpCalls(std::size_t limit = mcp_call_limit, std::size_t queue_limit = mcp_queue_limit)
      : limit_(limit), queue_limit_(queue_limit) {}
  ~McpCalls() { stop(); }
  McpCalls(const McpCalls&) = delete;
  McpCalls& operator=(const McpCalls&) = delete;

  // A call under the request's `id`, which withdraw() finds for as long as
  // anyone holds it; mcp_duplicate_id_error() while a call under the same id
  // is neither answered nor withdrawn, which keeps its place.
  std::expected<std::shared_ptr<McpCall>, RpcError> open(const nlohmann::json& id,
                                                         std::function<void()> on_withdrawn = {});

  // The params of a `notifications/cancelled` ({requestId, reason}): the
  // call they name is withdrawn, and leaves the queue if it waits there.
  // Params naming no open call do nothing.
  void withdraw(const nlohmann::json& params);

  // Raises the token of every open call: the connection is ending.
  void cancel_all();

  // Runs `work` for `call` on a thread of its own, now or once a place
  // frees; never waits. Queued work of a call withdrawn meanwhile is let go
  // without running. A ping with every kept place taken goes as a call.
  McpStart run(std::shared_ptr<McpCall> call, std::function<void()> work, McpLane lane = McpLane::call);

  // Until every work started or queued has returned.
  void wait_until_idle();

  // Joins the threads; queued and later work does not run. Idempotent.
  void stop();

 private:
  struct Queued {
    std::shared_ptr<McpCall> call;
    std::function<void()> work;
  };

  // The thread of one call place: `work`, then whatever waits in the queue.
  void serve(std::function<void()> work);
  // The thread of one kept ping place: `work` alone.
  void serve_ping(std::function<void()> work);

  const std::size_t limit_;
  const std::size_t queue_limit_;
  std::mutex calls_mutex_;
  std::map<nlohmann::json, std::weak_ptr<McpCall>> calls_;  // by request id

  std::mutex places_mutex_;
  std::condition_variable place_freed_;
  std::size_t running_ = 0;
  std::size_t pinging_ = 0;
  std::deque<Queued> queue_;
  bool stopped_ = false;

  // Last: its threads end before anything they use is gone.
  support::OwnedThreads threads_;
};

}  // namespace brindlemoor::jsonrpc
