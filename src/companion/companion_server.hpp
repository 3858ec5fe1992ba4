#pragma once
// The phone-facing TLS front: four workers accept on one non-blocking
// listening socket, each reads exactly one bounded request per connection
// and hands it over a queue of four to the one dispatcher, which routes one
// request at a time. Requests the workers cannot read are answered by them.
// The accept loop is our own because its limits and answers are fixed (a
// "431 Error" status line, no answer at all when the queue is full), which
// an HTTP library's server does not let one reproduce.

#include "companion/companion_request.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_worker_count = 4;
inline constexpr std::size_t companion_queue_capacity = 4;

// Why the server could not start: the operating system's text, and whether
// the port was taken (which is worth waiting for).
struct CompanionStartError {
  std::string text;
  bool address_in_use = false;
};

// Answers the request (which it consumes) with write_companion_response or send_companion_json.
using CompanionRouter = std::function<void(CompanionRequest)>;

struct CompanionQueue;

// The running workers. Releasing the last holder stops and joins them and
// drops the requests still queued, unanswered.
class CompanionServerHandle {
 public:
  ~CompanionServerHandle();
  CompanionServerHandle(const CompanionServerHandle&) = delete;
  CompanionServerHandle& operator=(const CompanionServerHandle&) = delete;

  std::uint16_t port() const { return port_; }
  // Asks the workers to end; they notice between connections and during reads.
  void stop_workers() { worker_stop_->store(true); }

 private:
  CompanionServerHandle() = default;
  friend std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
      std::string_view, std::uint16_t, std::shared_ptr<SSL_CTX>);
  friend void run_companion_listener(const std::atomic<bool>&, std::shared_ptr<CompanionServerHandle>,
                                     const CompanionRouter&);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<SSL_CTX> tls_;
  std::shared_ptr<std::atomic<bool>> worker_stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CompanionQueue> queue_;
  std::vector<std::thread> workers_;
};

// Binds a listening TCP socket to the IPv4 `host` and `port` (0: any free
// port) and starts the four workers "bm-companion-0" to "-3". Failures are
// the operating system's texts.
std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
    std::string_view host, std::uint16_t port, std::shared_ptr<SSL_CTX> tls);

// The dispatcher's body: routes queued requests one at a time until the
// server stop flag is set (seen within 250 ms) or every worker has ended.
void run_companion_listener(const std::atomic<bool>& server_stop, std::shared_ptr<CompanionServerHandle> handle,
                            const CompanionRouter& route);

}  // namespace brindlemoor::companion
