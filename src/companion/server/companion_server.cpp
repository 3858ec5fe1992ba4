#include "companion/server/companion_server.hpp"

#include "companion/server/companion_network_address.hpp"
#include "companion/server/companion_response.hpp"
#include "support/text/ascii_text.hpp"
#include "support/threads/bounded_queue.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace brindlemoor::companion {
namespace {

using namespace std::chrono_literals;

constexpr auto flag_check_interval = 250ms;

platform::HttpServerLimits companion_limits() {
  platform::HttpServerLimits limits;
  // Phones are few; the places that a neighbour's idle connections take are
  // given back to paired phones, and the head time-out frees the rest.
  limits.max_connections = 64;
  limits.max_event_streams = 0;
  // The server's limit leaves out the blank line that ends a head.
  limits.max_head_bytes = companion_head_limit - 4;
  limits.max_body_bytes = companion_body_limit;
  // Every answer closes the connection: there is nothing to keep it usable for.
  limits.max_discarded_body_bytes = 0;
  // A phone has five seconds for its handshake and its request, and the
  // answer five seconds to go out.
  limits.head_timeout = 5s;
  limits.request_timeout = 5s;
  limits.idle_timeout = 5s;
  limits.write_timeout = 5s;
  // Phones have always sent "Content-Length: +5" and been read, and a head
  // with bare LF line ends waits for its deadline as it always did.
  limits.head_rules = platform::HeadRules{.signed_length = true, .bare_line_feeds_wait = true};
  return limits;
}

bool visible(char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; }

bool value_character(char c) { return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F); }

// The companion's rules beyond the server's own; the status to refuse with.
std::optional<int> companion_head_fault(const platform::HttpRequest& head) {
  if (head.headers.size() > companion_header_field_limit) return 400;
  if (!std::ranges::all_of(head.target, visible)) return 400;
  std::size_t lengths = 0;
  for (const auto& [name, value] : head.headers) {
    if (!std::ranges::all_of(value, value_character)) return 400;
    if (support::equals_ascii_case_insensitive(name, "Expect")) return 400;
    if (support::equals_ascii_case_insensitive(name, "Content-Length")) ++lengths;
  }
  if (lengths > 1) return 400;
  if (head.method == "POST" && lengths == 0) return 411;
  return std::nullopt;
}

}  // namespace

struct CompanionFront final : platform::HttpRoutes {
  explicit CompanionFront(CompanionTokenCheck check) : token_check(std::move(check)) {}
  ~CompanionFront() override {
    server.stop();
    requests.close_receiving();
  }
  CompanionFront(const CompanionFront&) = delete;
  CompanionFront& operator=(const CompanionFront&) = delete;

  std::optional<platform::HttpResponse> screen(const platform::HttpRequest& head) override {
    if (auto fault = companion_head_fault(head)) return companion_refusal(*fault);
    return std::nullopt;
  }

  void handle(platform::HttpRequest request, platform::HttpReply reply) override {
    const platform::HttpReply copy = reply;
    const auto offer = requests.try_push(CompanionRequest{.method = std::move(request.method),
                                                          .path = std::move(request.target),
                                                          .headers = std::move(request.headers),
                                                          .body = std::move(request.body),
                                                          .reply = std::move(reply)});
    if (offer != support::BoundedQueue<CompanionRequest>::Offer::placed) copy.drop();
  }

  bool authenticated(const platform::HttpRequest& head) override { return token_check && token_check(head.headers); }

  platform::HttpResponse refusal(platform::HttpResponse standard) override {
    return companion_refusal(standard.status);
  }

  support::BoundedQueue<CompanionRequest> requests{companion_queue_capacity};
  std::atomic<bool> stopping{false};
  const CompanionTokenCheck token_check;
  // Last, so that it stops before the rest goes.
  platform::LoopbackHttpServer server{*this, companion_limits()};
};

CompanionServerHandle::~CompanionServerHandle() = default;

void CompanionServerHandle::stop_workers() {
  front_->stopping = true;
  front_->requests.close_sending();
}

std::expected<std::shared_ptr<CompanionServerHandle>, CompanionStartError> start_companion_workers(
    std::string_view host, std::uint16_t port, std::shared_ptr<SSL_CTX> tls, CompanionTokenCheck token_check) {
  std::shared_ptr<CompanionServerHandle> handle(new CompanionServerHandle());
  handle->front_ = std::make_unique<CompanionFront>(std::move(token_check));
  // Every IPv4 interface may be bound, but only the local network is served.
  auto bound = handle->front_->server.bind(platform::HttpEndpoint{
      .address = std::string(host), .port = port, .tls = std::move(tls), .admits = companion_addresses_allowed});
  if (!bound) return std::unexpected(CompanionStartError{bound.error().text, bound.error().error == EADDRINUSE});
  handle->port_ = *bound;
  handle->front_->server.serve();
  return handle;
}

namespace {

// One queued request, routed; it closes unanswered when it finds the server stopping.
void route_queued(CompanionFront& front, const CompanionRouter& route, CompanionRequest request) {
  if (front.stopping.load()) return request.reply.drop();
  route(std::move(request));
}

}  // namespace

void serve_companion_requests(const std::stop_token& stop, std::shared_ptr<CompanionServerHandle> handle,
                              const CompanionRouter& route) {
  CompanionFront& front = *handle->front_;
  while (true) {
    // Stopping the server closes the queue, and stopping the thread ends the
    // wait too: an idle dispatcher sleeps until one of them or a request.
    auto waited = front.requests.pop(stop);
    if (!waited.item) {
      if (waited.closed || stop.stop_requested()) return;
      continue;
    }
    // Once stopped, what is still queued closes unanswered.
    if (stop.stop_requested()) {
      waited.item->reply.drop();
      continue;
    }
    route_queued(front, route, std::move(*waited.item));
  }
}

void run_companion_listener(const std::atomic<bool>& server_stop, std::shared_ptr<CompanionServerHandle> handle,
                            const CompanionRouter& route) {
  CompanionFront& front = *handle->front_;
  while (!server_stop.load()) {
    // Nothing signals a bare flag: it is looked at every 250 ms.
    auto waited = front.requests.pop_until(std::chrono::steady_clock::now() + flag_check_interval);
    if (waited.closed) return;
    if (!waited.item) continue;
    if (server_stop.load()) return waited.item->reply.drop();
    route_queued(front, route, std::move(*waited.item));
  }
}

}  // namespace brindlemoor::companion
