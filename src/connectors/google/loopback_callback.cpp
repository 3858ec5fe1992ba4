#include "connectors/google/loopback_callback.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "support/encoding/percent_decoding.hpp"

namespace brindlemoor::connectors {
namespace {

std::string form_decode(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return support::percent_decode(spaced);
}

// The target as a decider reads it: a path of visible ASCII, else nothing.
std::string_view origin_form_target(std::string_view target) {
  if (target.empty() || target.front() != '/') return {};
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return {};
  }
  return target;
}

// The routes of one sign-in's listener. The server calls them on its own
// thread alone, so `taken` needs no lock; the waiting sign-in learns of the
// decision through `decided`.
struct FirstCallbackRoutes final : platform::HttpRoutes {
  explicit FirstCallbackRoutes(const CallbackDecider& decider) : decide(decider) {}

  std::optional<platform::HttpResponse> screen(const platform::HttpRequest& /*head*/) override { return std::nullopt; }

  void handle(platform::HttpRequest request, platform::HttpReply reply) override {
    if (taken) return reply.drop();
    taken = true;
    if (auto answer = decide(origin_form_target(request.target))) {
      reply.send(std::move(*answer));
    } else {
      reply.drop();
    }
    {
      std::lock_guard lock(mutex);
      decided = true;
    }
    changed.notify_all();
  }

  const CallbackDecider& decide;
  bool taken = false;
  std::mutex mutex;
  std::condition_variable_any changed;
  bool decided = false;
};

}  // namespace

platform::HttpServerLimits callback_server_limits() {
  platform::HttpServerLimits limits;
  limits.max_connections = 16;
  limits.max_event_streams = 0;
  limits.max_body_bytes = platform::unauthenticated_body_limit;
  return limits;
}

std::expected<void, CallbackWaitFailure> serve_first_callback(const platform::LoopbackListener& listener,
                                                              std::chrono::steady_clock::time_point deadline,
                                                              std::stop_token cancel, const CallbackDecider& decide,
                                                              const platform::HttpServerLimits& limits) {
  FirstCallbackRoutes routes(decide);
  platform::LoopbackHttpServer server(routes, limits);
  if (!server.adopt(listener)) return std::unexpected(CallbackWaitFailure::unreadable);
  server.serve();
  {
    std::unique_lock lock(routes.mutex);
    routes.changed.wait_until(lock, cancel, deadline, [&] { return routes.decided; });
  }
  // Joined before the decision is read a last time: one that came as the
  // wait ended still counts, as its page has gone to the browser.
  server.stop();
  std::lock_guard lock(routes.mutex);
  if (routes.decided) return {};
  return std::unexpected(cancel.stop_requested() ? CallbackWaitFailure::cancelled : CallbackWaitFailure::timed_out);
}

std::vector<std::pair<std::string, std::string>> callback_query_pairs(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  target = target.substr(0, target.find('#'));
  const auto question = target.find('?');
  if (question == std::string_view::npos) return pairs;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      pairs.emplace_back(form_decode(pair.substr(0, equals)),
                         equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string_view callback_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

platform::HttpResponse callback_answer(int status, const CallbackHeaders& headers, std::string body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(platform::reason_phrase(status)) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  platform::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.wire_head = std::move(head);
  return response;
}

std::string loopback_redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::optional<std::string> listener_redirect_uri(const platform::LoopbackListener& listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.ss_family != AF_INET) {
    return std::nullopt;
  }
  return loopback_redirect_uri(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
}

}  // namespace brindlemoor::connectors
