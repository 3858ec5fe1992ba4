#include "account/sign_in_callback.hpp"

#include "connectors/loopback_callback.hpp"
#include "platform/process/unique_fd.hpp"
#include "platform/window_shell/access_control.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/socket.h>

namespace brindlemoor::account {
namespace {

constexpr std::chrono::milliseconds callback_poll{100};
constexpr std::size_t max_callback_target = 8192;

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

// The value of the first query pair named `key`.
std::optional<std::string> find_query_value(std::string_view target, std::string_view key) {
  for (auto& [name, value] : connectors::callback_query_pairs(target)) {
    if (name == key) return std::move(value);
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
    // One step at a time, so that a cancel ends the wait within a step.
    auto accepted = connectors::accept_first_callback(listener, std::min(deadline, now + callback_poll), callback_poll);
    if (accepted) {
      connection = std::move(*accepted);
    } else if (accepted.error() == connectors::CallbackWaitFailure::unreadable) {
      return std::unexpected(ProductAuthError::InvalidCallback);
    }
  }
  if (cancel.load()) return std::unexpected(ProductAuthError::Cancelled);
  const auto target = connectors::read_callback_target(connection.get());
  if (!target || target->empty()) return std::unexpected(ProductAuthError::InvalidCallback);
  if (target->size() > max_callback_target) {
    return answered(connection.get(), callback_unverified, ProductAuthError::InvalidCallback);
  }
  const auto state = find_query_value(*target, "state");
  if (connectors::callback_path(*target) != "/" || !state || !platform::tokens_equal(*state, expected_state)) {
    return answered(connection.get(), callback_unverified, ProductAuthError::InvalidCallback);
  }
  auto code = find_query_value(*target, "code");
  if (!code || code->empty()) return answered(connection.get(), callback_cancelled, ProductAuthError::Cancelled);
  send_callback_bytes(connection.get(), callback_page_response(callback_received, true));
  return SignInCallback{.code = std::move(*code), .redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port)};
}

}  // namespace brindlemoor::account
