#pragma once
// The requests of one MCP connection that are served beside its reading, as
// every MCP server and relay of this program serves them: each runs on a
// thread of its own, up to a bound, so that a slow one holds neither ping nor
// the others; and each is found by its request id when the client withdraws
// it with `notifications/cancelled`, after which nothing of it is sent.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "support/threads/owned_threads.hpp"

namespace brindlemoor::jsonrpc {

// The most requests served at once; one more waits for a free place, and the
// reading of the input waits with it.
inline constexpr std::size_t mcp_call_limit = 16;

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

 private:
  std::mutex mutex_;
  bool settled_ = false;
  std::stop_source stop_;
  std::function<void()> on_withdrawn_;
};

class McpCalls {
 public:
  explicit McpCalls(std::size_t limit = mcp_call_limit) : limit_(limit) {}
  ~McpCalls() { stop(); }
  McpCalls(const McpCalls&) = delete;
  McpCalls& operator=(const McpCalls&) = delete;

  // A call under the request's `id`, which withdraw() finds for as long as
  // anyone holds it.
  std::shared_ptr<McpCall> open(const nlohmann::json& id, std::function<void()> on_withdrawn = {});

  // The params of a `notifications/cancelled` ({requestId, reason}): the
  // call they name is withdrawn. Params naming no open call do nothing.
  void withdraw(const nlohmann::json& params);

  // Raises the token of every open call: the connection is ending.
  void cancel_all();

  // Waits for a free place, then runs `work` on a thread of its own; false
  // when no thread could start, and `work` did not run.
  bool run(std::function<void()> work);

  // Until every work started has returned.
  void wait_until_idle();

  // Joins the threads; later work does not run. Idempotent.
  void stop() { threads_.stop(); }

 private:
  void free_place();

  const std::size_t limit_;
  std::mutex calls_mutex_;
  std::map<nlohmann::json, std::weak_ptr<McpCall>> calls_;  // by request id

  std::mutex places_mutex_;
  std::condition_variable place_freed_;
  std::size_t running_ = 0;

  // Last: its threads end before anything they use is gone.
  support::OwnedThreads threads_;
};

}  // namespace brindlemoor::jsonrpc
