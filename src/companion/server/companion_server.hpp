#pragma once
// The phone-facing TLS front: the one HTTP server of the program on the
// companion's address, with the companion's head rules and answers. Each
// request it reads is handed over a queue of four to the one dispatcher,
// which routes one request at a time; a request that finds the queue full is
// closed unanswered (the phone retries later).

#include "companion/server/companion_request.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_queue_capacity = 4;
inline constexpr std::size_t companion_head_limit = 16'384;  // bytes, the final CR LF CR LF included
inline constexpr std::size_t companion_body_limit = 131'072;
inline constexpr std::size_t companion_header_field_limit = 64;

// Why the server could not start: the operating system's text, and whether
// the port was taken (which is worth waiting for).
struct CompanionStartError {
  std::string text;
  bool address_in_use = false;
};

// Whether a request's head carries a paired phone's token: such phones keep
// their places when a neighbour's connections take the others.
using CompanionTokenCheck = std::function<bool(const CompanionHeaders&)>;

// Answers the request (which it consumes) with write_companion_response or send_companion_json.
using CompanionRouter = std::function<void(CompanionRequest)>;

struct CompanionFront;

// The running server. Releasing the last holder stops it (and answers
// nothing more) and drops the requests still queued.
class CompanionServerHandle {
 public:
  ~CompanionServerHandle();
  CompanionServerHandle(const CompanionServerHandle&) = delete;
  CompanionServerHandle& operator=(const CompanionServerHandle&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops taking requests: the dispatcher wakes, closes what is still queued
  // unanswered, and ends.
  void stop_workers();

 private:
  CompanionServerHandle() = default;
  friend std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
      std::string_view, std::uint16_t, std::shared_ptr<SSL_CTX>, CompanionTokenCheck);
  friend void serve_companion_requests(const std::stop_token&, std::shared_ptr<CompanionServerHandle>,
                                       const CompanionRouter&);
  friend void run_companion_listener(const std::atomic<bool>&, std::shared_ptr<CompanionServerHandle>,
                                     const CompanionRouter&);

  std::uint16_t port_ = 0;
  std::unique_ptr<CompanionFront> front_;
};

// Binds the IPv4 `host` and `port` (0: any free port) and starts serving
// with TLS. Failures are the operating system's texts.
std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
    std::string_view host, std::uint16_t port, std::shared_ptr<SSL_CTX> tls, CompanionTokenCheck token_check = {});

// The dispatcher's body: routes queued requests one at a time until the
// server stops taking requests (stop_workers()) or `stop` is requested; it
// sleeps until a request or either stop comes.
void serve_companion_requests(const std::stop_token& stop, std::shared_ptr<CompanionServerHandle> handle,
                              const CompanionRouter& route);

// The same for a caller that may stop it with a bare flag alone, which
// nothing signals: it is seen within 250 ms.
void run_companion_listener(const std::atomic<bool>& server_stop, std::shared_ptr<CompanionServerHandle> handle,
                            const CompanionRouter& route);

}  // namespace brindlemoor::companion
