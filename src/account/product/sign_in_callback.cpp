#include "account/product/sign_in_callback.hpp"

#include "connectors/google/loopback_callback.hpp"
#include "platform/http_server/access_control.hpp"
#include "support/encoding/html_text.hpp"

#include <optional>

namespace brindlemoor::account {
namespace {

constexpr std::size_t max_callback_target = 8192;

// The value of the first query pair named `key`.
std::optional<std::string> find_query_value(std::string_view target, std::string_view key) {
  for (auto& [name, value] : connectors::callback_query_pairs(target)) {
    if (name == key) return std::move(value);
  }
  return std::nullopt;
}

// The page split where the server takes it: the fixed head, then the page.
platform::HttpResponse callback_page(std::string_view detail, bool success) {
  std::string whole = callback_page_response(detail, success);
  const auto body_at = whole.find("\r\n\r\n") + 4;
  platform::HttpResponse response;
  response.status = success ? 200 : 400;
  response.body = whole.substr(body_at);
  whole.resize(body_at);
  response.wire_head = std::move(whole);
  return response;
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
  page += "<p id=\"callback-detail\" class=\"detail\" role=\"status\" aria-live=\"polite\">" + support::escape_html(detail) +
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
                                                                       std::stop_token cancel,
                                                                       std::chrono::seconds wait) {
  std::expected<std::string, ProductAuthError> decided = std::unexpected(ProductAuthError::InvalidCallback);
  const connectors::CallbackDecider decide = [&](std::string_view target) -> connectors::CallbackDecision {
    const auto refuse = [&](std::string_view detail, ProductAuthError kind) {
      decided = std::unexpected(kind);
      return callback_page(detail, false);
    };
    if (target.empty()) return std::nullopt;
    if (target.size() > max_callback_target) return refuse(callback_unverified, ProductAuthError::InvalidCallback);
    const auto state = find_query_value(target, "state");
    if (connectors::callback_path(target) != "/" || !state || !platform::tokens_equal(*state, expected_state)) {
      return refuse(callback_unverified, ProductAuthError::InvalidCallback);
    }
    auto code = find_query_value(target, "code");
    if (!code || code->empty()) return refuse(callback_cancelled, ProductAuthError::Cancelled);
    decided = std::move(*code);
    return callback_page(callback_received, true);
  };
  const auto served =
      connectors::serve_first_callback(listener, std::chrono::steady_clock::now() + wait, std::move(cancel), decide);
  if (!served) {
    switch (served.error()) {
      case connectors::CallbackWaitFailure::timed_out:
        return std::unexpected(ProductAuthError::Timeout);
      case connectors::CallbackWaitFailure::cancelled:
        return std::unexpected(ProductAuthError::Cancelled);
      case connectors::CallbackWaitFailure::unreadable:
        return std::unexpected(ProductAuthError::InvalidCallback);
    }
  }
  if (!decided) return std::unexpected(decided.error());
  return SignInCallback{.code = std::move(*decided),
                        .redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port)};
}

}  // namespace brindlemoor::account
