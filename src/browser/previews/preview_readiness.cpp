#include "browser/previews/preview_readiness.hpp"

#include "browser/common/page_ready_script.hpp"
#include "browser/previews/preview_devtools.hpp"
#include "browser/previews/preview_rules.hpp"
#include "browser/common/browser_errors.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace brindlemoor::browser {
namespace {

constexpr std::string_view page_state_expression = "JSON.stringify({url:location.href,readyState:document.readyState})";

bool is_loopback_preview_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<std::uint32_t> effective_port(const platform::WebUrl& url) {
  return url.port ? url.port : platform::default_port(url.scheme);
}

std::string member_text(const nlohmann::json& state, const char* key) {
  if (!state.is_object()) return {};
  const auto member = state.find(key);
  return member != state.end() && member->is_string() ? member->get<std::string>() : std::string();
}

enum class PageWait : std::uint8_t { settled, document_gone, timed_out, closed };

devtools::Evaluate page_ready_command() { return make_evaluate_command(page_ready_expression(), std::nullopt, true); }

// Settles once the page is no longer at `seen`; on the document that was
// read it never does, and its evaluation ends when that document goes.
devtools::Evaluate page_moved_command(const std::string& seen) {
  return make_evaluate_command("location.href !== " + nlohmann::json(seen).dump() + " ? true : new Promise(() => {})",
                               std::nullopt, true);
}

// One awaited evaluation on the page's current document, up to `deadline`.
PageWait await_page(platform::BrowserSurface& webview, const devtools::Evaluate& command,
                    std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return PageWait::timed_out;
  const auto answer = send_devtools_command(webview, command, left);
  if (answer) return PageWait::settled;
  switch (answer.error()) {
    case platform::DevToolsFailure::timeout:
      return PageWait::timed_out;
    case platform::DevToolsFailure::setup:
      return PageWait::closed;
    default:
      return PageWait::document_gone;
  }
}

}  // namespace

bool preview_page_shows(const platform::WebUrl& page, const platform::WebUrl& target) {
  const auto target_text = platform::serialize_web_url(target);
  if (target_text == "about:blank") return platform::serialize_web_url(page) == "about:blank";
  if (target.host && is_loopback_preview_host(*target.host)) {
    return page.host == target.host && effective_port(page) == effective_port(target);
  }
  return page.scheme == "http" || page.scheme == "https";
}

std::expected<PreviewPage, std::string> wait_for_preview_ready(platform::BrowserSurface& webview,
                                                               const platform::WebUrl& target) {
  const auto target_text = platform::serialize_web_url(target);
  const auto deadline = std::chrono::steady_clock::now() + preview_ready_wait;
  // Each round waits for the page to leave "loading", or, for a ready page
  // that does not show the target, for it to move on.
  std::optional<std::string> ready_elsewhere;
  for (int round = 0; round < preview_ready_documents; ++round) {
    const auto command = ready_elsewhere ? page_moved_command(*ready_elsewhere) : page_ready_command();
    ready_elsewhere.reset();
    const auto settled = await_page(webview, command, deadline);
    if (settled == PageWait::timed_out) break;
    if (settled == PageWait::closed) return std::unexpected(preview_failure_text(BrowserFailure::page_closed));
    // A document that went away mid-wait is followed by the next one.
    if (settled == PageWait::document_gone) continue;
    auto reply = call_preview_devtools(webview, make_evaluate_command(std::string(page_state_expression)));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto value = read_preview_evaluate_value(*reply);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_string()) continue;
    const auto state = nlohmann::json::parse(value->get_ref<const std::string&>(), nullptr, false);
    if (state.is_discarded()) return std::unexpected(std::string("invalid page state"));
    PreviewPage page{member_text(state, "url"), member_text(state, "readyState")};
    auto page_url = validate_preview_url(page.url);
    if (!page_url) return std::unexpected(std::move(page_url.error()));
    auto checked_target = validate_preview_url(target_text);
    if (!checked_target) return std::unexpected(std::move(checked_target.error()));
    const bool ready = page.ready_state == "complete" || page.ready_state == "interactive";
    if (ready && preview_page_shows(*page_url, *checked_target)) return page;
    if (ready) ready_elsewhere = page.url;
  }
  return std::unexpected(preview_failure_text(BrowserFailure::ready_timeout));
}

}  // namespace brindlemoor::browser
