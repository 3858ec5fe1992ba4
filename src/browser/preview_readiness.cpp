#include "browser/preview_readiness.hpp"

#include "browser/preview_devtools.hpp"
#include "browser/preview_rules.hpp"

#include <thread>

namespace brindlemoor::browser {
namespace {

constexpr std::string_view page_state_params =
    R"json({"expression":"JSON.stringify({url:location.href,readyState:document.readyState})","returnByValue":true})json";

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
  for (std::size_t attempt = 0; attempt < preview_ready_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(preview_ready_pause);
    auto reply = call_preview_devtools(webview, "Runtime.evaluate", page_state_params);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto value = extract_evaluate_value(*reply);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_string()) continue;
    const auto state = nlohmann::json::parse(value->get_ref<const std::string&>(), nullptr, false);
    if (state.is_discarded()) return std::unexpected(std::string("invalid page state"));
    PreviewPage page{member_text(state, "url"), member_text(state, "readyState")};
    auto page_url = validate_preview_url(page.url);
    if (!page_url) return std::unexpected(std::move(page_url.error()));
    auto checked_target = validate_preview_url(target_text);
    if (!checked_target) return std::unexpected(std::move(checked_target.error()));
    if (preview_page_shows(*page_url, *checked_target) &&
        (page.ready_state == "complete" || page.ready_state == "interactive")) {
      return page;
    }
  }
  return std::unexpected(std::string("preview navigation did not become ready within 15 seconds"));
}

}  // namespace brindlemoor::browser
