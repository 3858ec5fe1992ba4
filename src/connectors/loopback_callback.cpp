#include "connectors/loopback_callback.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "support/percent_decoding.hpp"

namespace brindlemoor::connectors {
namespace {

// A browser's redirect head is small; a longer one is not a callback.
constexpr std::size_t head_limit = 64 * 1024;
// A browser that connects and then says nothing must not hold the attempt.
constexpr timeval patience{.tv_sec = 30, .tv_usec = 0};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string form_decode(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return support::percent_decode(spaced);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    default:
      return "Internal Server Error";
  }
}

}  // namespace

std::expected<platform::UniqueFd, CallbackWaitFailure> accept_first_callback(
    const platform::LoopbackListener& listener, std::chrono::steady_clock::time_point deadline,
    std::chrono::milliseconds step) {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected(CallbackWaitFailure::timed_out);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd ready{.fd = listener.socket.get(), .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min(left, step).count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(CallbackWaitFailure::unreadable);
    if (polled == 0) continue;
    const int accepted = ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return std::unexpected(CallbackWaitFailure::unreadable);
    }
    platform::UniqueFd connection(accepted);
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    return connection;
  }
}

std::optional<std::string> read_callback_target(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < head_limit) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (head.empty()) return std::nullopt;
      break;
    }
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  const auto first = line.find(' ');
  const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::string();
  const std::string_view target = line.substr(first + 1, second - first - 1);
  if (target.empty() || target.front() != '/') return std::string();
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::string();
  }
  return std::string(target);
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

bool send_callback_answer(int fd, int status, const CallbackHeaders& headers, std::string_view body) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : headers) response += name + ": " + value + "\r\n";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  response += body;
  return send_all(fd, response);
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
