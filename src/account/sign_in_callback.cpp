#include "account/sign_in_callback.hpp"

#include "platform/desktop/web_url.hpp"
#include "platform/process/unique_fd.hpp"
#include "platform/window_shell/access_control.hpp"
#include "support/percent_decoding.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace brindlemoor::account {
namespace {

constexpr int callback_poll_ms = 100;
constexpr std::size_t max_callback_target = 8192;
// A browser's redirect head is small; more than this is not a callback.
constexpr std::size_t max_callback_head = 64 * 1024;

std::optional<std::string> read_callback_head(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < max_callback_head) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  if (head.empty()) return std::nullopt;
  return head;
}

void send_callback_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The request target of the request line; none when there is no line.
std::optional<std::string_view> request_target(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  return line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

std::string form_decode_component(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) c = c == '+' ? ' ' : c;
  return support::percent_decode(spaced);
}

// The value of the first query pair named `key`.
std::optional<std::string> find_query_value(const platform::WebUrl& url, std::string_view key) {
  if (!url.query) return std::nullopt;
  std::string_view query = *url.query;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      if (form_decode_component(pair.substr(0, equals)) == key) {
        return equals == std::string_view::npos ? std::string() : form_decode_component(pair.substr(equals + 1));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::unexpected<ProductAuthError> answered(int fd, std::string_view detail, ProductAuthError kind) {
  send_callback_bytes(fd, callback_page_response(detail, false));
  return std::unexpected(kind);
}

}  // namespace

std::string callback_page_response(std::string_view detail, bool success) {
  const std::string_view kind = success ? "success" : "error";
  const std::string_view eyebrow = success ? "RETURN TO BRINDLEMOOR" : "SIGN-IN NEEDS ATTENTION";
  const std::string_view icon = success ? "\u2713" : "!";
  const std::string_view heading = success ? "Continue in the app" : "We couldn\u2019t complete sign-in";
  const std::string_view body =
      success ? "Your browser sign-in has been received. Return to the Brindlemoor desktop app while it finishes "
                "checking your account. You can close this window."
              : "You can close this window and return to Brindlemoor to try again.";
  std::string page;
  page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>Brindlemoor \u00b7 " + std::string(eyebrow) + "</title>\n";
  page +=
      "<style>\n"
      ":root{color-scheme:dark}\n"
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#101214;color:#e8eaed;font-family:system-ui,sans-serif}\n"
      "main{max-width:560px;width:calc(100% - 48px);padding:32px;border-radius:16px;background:#181b1f;"
      "border:1px solid #2a2e34}\n"
      ".brand{margin:0 0 24px;font-weight:600;letter-spacing:.02em}\n"
      ".eyebrow{margin:0 0 8px;font-size:12px;letter-spacing:.12em}\n"
      ".status{display:flex;align-items:center;gap:12px}\n"
      ".icon{display:inline-flex;width:32px;height:32px;border-radius:50%;align-items:center;"
      "justify-content:center;font-weight:700}\n"
      "h1{margin:0;font-size:22px}\n"
      ".hint{margin-top:24px;font-size:12px;color:#9aa0a6}\n"
      ".success .eyebrow,.success .icon{color:#34d399}.success .icon{background:#0f2f24}\n"
      ".error .eyebrow,.error .icon{color:#fbbf24}.error .icon{background:#33280c}\n"
      "</style>\n</head>\n<body>\n";
  page += "<main class=\"" + std::string(kind) +
          "\" aria-labelledby=\"callback-title\" aria-describedby=\"callback-detail\">\n";
  page += "<p class=\"brand\"><span aria-hidden=\"true\">\u25cc</span> brindlemoor</p>\n";
  page += "<p class=\"eyebrow\">" + std::string(eyebrow) + "</p>\n";
  page += "<div class=\"status\"><span class=\"icon\" aria-hidden=\"true\">" + std::string(icon) +
          "</span><h1 id=\"callback-title\">" + std::string(heading) + "</h1></div>\n";
  page += "<p id=\"callback-detail\" class=\"detail\" role=\"status\" aria-live=\"polite\">" + escape_html(detail) +
          "</p>\n";
  page += "<p>" + std::string(body) + "</p>\n";
  page +=
      "<p class=\"hint\">This browser window is only used to finish authentication. No credentials or tokens are "
      "displayed here.</p>\n";
  page += "</main>\n</body>\n</html>\n";

  std::string response = success ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  response +=
      "content-type: text/html; charset=utf-8\r\n"
      "cache-control: no-store\r\n"
      "referrer-policy: no-referrer\r\n"
      "x-content-type-options: nosniff\r\n"
      "content-security-policy: default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
      "frame-ancestors 'none'; form-action 'none'\r\n";
  response += "content-length: " + std::to_string(page.size()) + "\r\nconnection: close\r\n\r\n";
  response += page;
  return response;
}

std::expected<SignInCallback, ProductAuthError> await_sign_in_callback(const platform::LoopbackListener& listener,
                                                                       std::string_view expected_state,
                                                                       const std::atomic<bool>& cancel,
                                                                       std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  platform::UniqueFd connection;
  while (!connection.valid()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected(ProductAuthError::Timeout);
    if (cancel.load()) return std::unexpected(ProductAuthError::Cancelled);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd ready{.fd = listener.socket.get(), .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, callback_poll_ms)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(ProductAuthError::InvalidCallback);
    if (polled == 0) continue;
    const int accepted = ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return std::unexpected(ProductAuthError::InvalidCallback);
    }
    connection = platform::UniqueFd(accepted);
  }
  if (cancel.load()) return std::unexpected(ProductAuthError::Cancelled);
  // A browser that connects and then says nothing must not hold the attempt.
  const timeval patience{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  const auto head = read_callback_head(connection.get());
  const auto target = head ? request_target(*head) : std::nullopt;
  if (!target) return std::unexpected(ProductAuthError::InvalidCallback);
  if (target->size() > max_callback_target) {
    return answered(connection.get(), callback_unverified, ProductAuthError::InvalidCallback);
  }
  const auto url = platform::parse_web_url("http://127.0.0.1" + std::string(*target));
  if (!url) return std::unexpected(ProductAuthError::InvalidCallback);
  const auto state = find_query_value(*url, "state");
  const bool root = url->path.size() == 1 && url->path.front().empty();
  if (!root || !state || !platform::tokens_equal(*state, expected_state)) {
    return answered(connection.get(), callback_unverified, ProductAuthError::InvalidCallback);
  }
  auto code = find_query_value(*url, "code");
  if (!code || code->empty()) return answered(connection.get(), callback_cancelled, ProductAuthError::Cancelled);
  send_callback_bytes(connection.get(), callback_page_response(callback_received, true));
  return SignInCallback{
      .code = std::move(*code),
      .redirect_uri = "http://" + url->host.value_or("127.0.0.1") + ":" + std::to_string(listener.port)};
}

}  // namespace brindlemoor::account
