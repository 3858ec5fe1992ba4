#include "connectors/plugin_oauth_callback.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <map>

#include "connectors/credential_text.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/percent_decoding.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view timed_out = "Plugin authorization timed out. Try connecting again.";
constexpr std::string_view unreadable = "The plugin OAuth callback could not be read.";
constexpr std::string_view invalid_callback = "The provider returned an invalid OAuth callback.";
constexpr std::string_view unanswered = "Brindlemoor could not finish the plugin OAuth callback.";
constexpr std::string_view accepted_page =
    "<!doctype html><title>Plugin connected</title><p>The plugin is connected to Brindlemoor. You can close this "
    "tab.</p>";
constexpr std::string_view rejected_page =
    "<!doctype html><title>Plugin connection failed</title><p>The authorization could not be verified. Return to "
    "Brindlemoor and try again.</p>";
constexpr std::size_t code_limit = 8192;
// A browser's redirect head is small; a longer one is not a callback.
constexpr std::size_t head_limit = 64 * 1024;
constexpr int poll_step_ms = 500;

// The head of the request, up to its blank line; none when the peer closed
// or stalled first.
std::optional<std::string> read_head(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < head_limit) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return head.empty() ? std::nullopt : std::optional<std::string>(head);
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool answer(int fd, int status, std::string_view page) {
  const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Internal Server Error";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (!page.empty()) response += "Content-Type: text/html; charset=utf-8\r\n";
  response += "Content-Length: " + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
  response += page;
  return send_all(fd, response);
}

std::string form_decode(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) c = c == '+' ? ' ' : c;
  return support::percent_decode(spaced);
}

// The request target's query pairs, decoded, the last of a repeated name
// winning; none when the target is not a path.
std::optional<std::map<std::string, std::string>> query_of(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = line.find(' ', first == std::string_view::npos ? first : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  const std::string_view target = line.substr(first + 1, second - first - 1);
  if (target.empty() || target.front() != '/') return std::nullopt;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  std::map<std::string, std::string> pairs;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return pairs;
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      pairs[form_decode(pair.substr(0, equals))] =
          equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

std::string plugin_redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::expected<PluginOAuthCallback, std::string> wait_for_plugin_oauth_callback(
    const platform::LoopbackListener& listener, std::string_view expected_state, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  platform::UniqueFd connection;
  while (connection.get() < 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(std::string(timed_out));
    pollfd ready{.fd = listener.socket.get(), .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, poll_step_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(std::string(unreadable));
    if (polled == 0) continue;
    const int accepted = ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return std::unexpected(std::string(unreadable));
    }
    connection = platform::UniqueFd(accepted);
  }
  // A browser that connects and then says nothing must not hold the attempt.
  const timeval patience{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  const auto head = read_head(connection.get());
  if (!head) return std::unexpected(std::string(unreadable));
  const auto pairs = query_of(*head);
  if (!pairs) {
    answer(connection.get(), 500, {});
    return std::unexpected(std::string(invalid_callback));
  }
  const auto state = pairs->find("state");
  const auto code = pairs->find("code");
  const bool accepted = state != pairs->end() && same_secret(state->second, expected_state) && code != pairs->end() &&
                        is_valid_plugin_text(code->second, code_limit);
  if (!answer(connection.get(), accepted ? 200 : 400, accepted ? accepted_page : rejected_page)) {
    return std::unexpected(std::string(unanswered));
  }
  if (!accepted) return std::unexpected(std::string(plugin_callback_rejected));
  return PluginOAuthCallback{.code = code->second, .redirect_uri = plugin_redirect_uri(listener.port)};
}

}  // namespace brindlemoor::connectors
